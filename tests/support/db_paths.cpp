/*
 * Names each database path, maps it to the SQL dialect of its fixtures, and builds each
 * parameterized test's database. On PostgreSQL the test's schema is emptied and filled, and a
 * reader's setup line with that schema's search path is returned. On SQLite a fresh file is
 * written in the test's own temporary directory, and a Driver/Database line naming it is returned.
 */
#include "db_paths.hpp"

#include <filesystem>

#include "program_runner.hpp"

namespace rill::test {

namespace fs = std::filesystem;

// Every enumerator returns its own name; "?" covers any value outside the four.
std::string Name(DbPath path) {
    switch (path) {
    case DbPath::Sqlite:
        return "Sqlite";
    case DbPath::SqliteOdbc:
        return "SqliteOdbc";
    case DbPath::PgNative:
        return "PgNative";
    case DbPath::PgOdbc:
        return "PgOdbc";
    }
    return "?";
}

void PrintTo(DbPath path, std::ostream* out) {
    *out << Name(path);
}

bool IsPostgres(DbPath path) {
    return path == DbPath::PgNative || path == DbPath::PgOdbc;
}

SqlDialect DialectOf(DbPath path) {
    return IsPostgres(path) ? SqlDialect::Postgres : SqlDialect::Sqlite;
}

std::string FixtureSql(const std::string& name, SqlDialect dialect) {
    const fs::path folder = RILLFETCH_SQL_FIXTURES;
    if (dialect == SqlDialect::Postgres && fs::exists(folder / (name + ".pg.sql"))) {
        return ReadWholeFile(folder / (name + ".pg.sql"));
    }
    return ReadWholeFile(folder / (name + ".sql"));
}

// The PostgreSQL schema setup runs only for PostgreSQL paths, so SQLite runs never touch the
// server.
void DbPathTest::SetUp() {
    if (IsPostgres(Path())) {
        PgSchemaTest::SetUp();
    }
}

std::string DbPathTest::Fixtures(std::initializer_list<std::string> names) {
    std::string sql;
    for (const auto& name : names) {
        sql += FixtureSql(name, DialectOf(Path()));
    }
    return sql;
}

// Each call replaces the previous database. PostgreSQL empties the schema before filling it, and
// SQLite removes the old file before creating the new one.
std::string DbPathTest::CreateDatabase(const std::string& sql, const std::string& serverSettings) {
    if (IsPostgres(Path())) {
        EmptySchema();
        Fill(sql);
        return PgSetupLine(Path() == DbPath::PgOdbc ? PgClient::Odbc : PgClient::Native,
                           PgRole::Reader,
                           "-c search_path=" + Schema() + serverSettings);
    }
    const fs::path database = data_ / "wellspan.db";
    fs::remove(database);
    CreateSqliteDatabase(database, sql);
    // The built-in engine uses the SQLite3 driver name; the ODBC path uses the driver name set at
    // build time.
    const std::string driver = Path() == DbPath::Sqlite ? "SQLite3" : RILLFETCH_SQLITE_ODBC_DRIVER;
    return "Driver=" + driver + ";Database=" + database.string();
}

} // namespace rill::test
