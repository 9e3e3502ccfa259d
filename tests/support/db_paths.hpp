#pragma once

#include <initializer_list>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "pg_fixture.hpp"
#include "temp_dir.hpp"

namespace rill::test {

// The four ways the programs reach a database: SQLite through the built-in engine or through
// the SQLite ODBC driver, PostgreSQL through the built-in client (libpq, for a postgresql://
// setup line) or through psqlODBC.
enum class DbPath { Sqlite, SqliteOdbc, PgNative, PgOdbc };
std::string Name(DbPath path);
bool IsPostgres(DbPath path);
// The path's name in GoogleTest's messages.
void PrintTo(DbPath path, std::ostream* out);

// Which database's SQL a fixture is read for.
enum class SqlDialect { Sqlite, Postgres };
SqlDialect DialectOf(DbPath path);

// The SQL of tests/fixtures/sql/NAME.sql; for PostgreSQL that of NAME.pg.sql where there is one.
std::string FixtureSql(const std::string& name, SqlDialect dialect = SqlDialect::Sqlite);

// A test that runs once on each database path against a database it builds from SQL (on
// PostgreSQL in the test's own schema). Without the test PostgreSQL server the PostgreSQL runs
// are skipped, or fail when RILLFETCH_REQUIRE_SERVICES=1.
class DbPathTest : public PgSchemaTest, public ::testing::WithParamInterface<DbPath> {
protected:
    void SetUp() override;

    static DbPath Path() { return GetParam(); }
    // The SQL of the named fixture files for the test's path, one after the other.
    static std::string Fixtures(std::initializer_list<std::string> names);
    // Builds the test's database from SQL text, in place of the one built before, and returns
    // the setup line that reads it: on PostgreSQL the reader's, its search path on the test's
    // schema, with further server settings after it (" -c name=value"; ignored on SQLite).
    std::string CreateDatabase(const std::string& sql, const std::string& serverSettings = "");

private:
    TempDir data_;
};

inline const auto kEveryDbPath =
    ::testing::Values(DbPath::Sqlite, DbPath::SqliteOdbc, DbPath::PgNative, DbPath::PgOdbc);
inline std::string DbPathName(const ::testing::TestParamInfo<DbPath>& info) {
    return Name(info.param);
}

} // namespace rill::test
