/*
 * Drives the ODBC backend through the SQLite ODBC driver named by RILLFETCH_SQLITE_ODBC_DRIVER,
 * both via DbSession and directly via the backend and its cursors. Each test builds its own
 * database file with Create, then checks how rows, kinds, long values, errors and writes come
 * through. A cursor's Fetch fills a caller-sized vector of Values, one per column, and Restart
 * takes it back before the first row. The inner blocks destroy each cursor before the backend's
 * Close. Writes must end up refused or undone, because this driver ignores the read-only request.
 */
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/date_time.hpp"
#include "common/run_error.hpp"
#include "dbsession/backend.hpp"
#include "dbsession/db_session.hpp"
#include "program_runner.hpp"
#include "session_test_support.hpp"

namespace rill::test {
namespace {

// Names the driver library by path rather than as SQLite3, which NativeSqliteDatabase turns down,
// so the session takes the ODBC path.
std::string SqliteOdbcConnection(const std::filesystem::path& database) {
    return std::string("Driver=") + RILLFETCH_SQLITE_ODBC_DRIVER + ";Database=" + database.string();
}

class SqliteOdbcTest : public ::testing::Test {
protected:
    // Returns a connection string for the freshly built file, not its path.
    std::string Create(const std::string& sql) {
        CreateSqliteDatabase(dir_ / "wellspan.db", sql);
        return SqliteOdbcConnection(dir_ / "wellspan.db");
    }

private:
    TempDir dir_;
};

TEST_F(SqliteOdbcTest, RowsArriveInOrderWithTheirKindsAndNullStaysDistinct) {
    const std::string connection = Create(R"(
        CREATE TABLE obs(id INTEGER, site TEXT, level REAL, taken TIMESTAMP, day DATE, at TIME,
                         ok BOOLEAN, raw BLOB, code VARCHAR(8), amount NUMERIC(10,2));
        INSERT INTO obs VALUES (3, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL);
        INSERT INTO obs VALUES (1, 'Lower Rill', 1.5, '2024-01-02 03:04:05', '2024-01-02',
                                '03:04:05', 1, x'00ff10', 'A1', 12.25);
        INSERT INTO obs VALUES (2, '', -0.25, '1899-12-30 00:00:00', '1900-03-01', '23:59:59',
                                0, x'01', '', 0);
    )");
    DbSession session;
    session.OpenConnection(connection);
    session.OpenQuery("SELECT * FROM obs ORDER BY id");
    EXPECT_EQ(FieldNames(session),
              (std::vector<std::string>{
                  "id", "site", "level", "taken", "day", "at", "ok", "raw", "code", "amount"}));
    // Rows are sorted by id, so the all-NULL row 3 comes last although it was inserted first.
    // Time-only values land on 1899-12-30 and date-only ones at midnight. NUMERIC reads as Number,
    // and BLOB as Bytes shown in hex.
    const std::vector<std::vector<std::string>> expected = {
        {"Integer:1",
         "Text:Lower Rill",
         "Number:1.5",
         "Timestamp:2024-01-02 03:04:05.000",
         "Timestamp:2024-01-02 00:00:00.000",
         "Timestamp:1899-12-30 03:04:05.000",
         "Bool:true",
         "Bytes:00ff10",
         "Text:A1",
         "Number:12.25"},
        {"Integer:2",
         "Text:",
         "Number:-0.25",
         "Timestamp:1899-12-30 00:00:00.000",
         "Timestamp:1900-03-01 00:00:00.000",
         "Timestamp:1899-12-30 23:59:59.000",
         "Bool:false",
         "Bytes:01",
         "Text:",
         "Number:0"},
        {"Integer:3", "Null", "Null", "Null", "Null", "Null", "Null", "Null", "Null", "Null"},
    };
    EXPECT_EQ(WalkRows(session), expected);
    session.CloseQuery();
    session.CloseSession();
}

TEST_F(SqliteOdbcTest, LongTextAndBinaryValuesArriveWhole) {
    // Each long text sits before an integer and each long blob after it, so a long value must
    // arrive whole without upsetting the columns next to it.
    std::string sql = "CREATE TABLE doc(body TEXT, id INTEGER, raw BLOB);\n";
    for (std::size_t i = 0; i < kLongLengths.size(); ++i) {
        sql += "INSERT INTO doc VALUES ('" + LongText(kLongLengths[i]) + "', " + std::to_string(i) +
               ", x'" + HexOf(kLongLengths[i], static_cast<unsigned>(i)) + "');\n";
    }
    const std::string connection = Create(sql);
    auto backend = OpenOdbcBackend(connection);
    {
        auto cursor = backend->Execute("SELECT body, id, raw FROM doc ORDER BY id");
        // Fetch fills a vector sized to the three columns, and the same vector is reused for every
        // row.
        std::vector<Value> row(3);
        for (std::size_t i = 0; i < kLongLengths.size(); ++i) {
            SCOPED_TRACE("length " + std::to_string(kLongLengths[i]));
            ASSERT_TRUE(cursor->Fetch(row));
            EXPECT_EQ(row[0].Kind(), ValueKind::Text);
            // Comparing with == inside EXPECT_TRUE keeps a failure from printing the whole long
            // text; only its size is shown.
            EXPECT_TRUE(row[0].Text() == LongText(kLongLengths[i]))
                << "text of " << row[0].Text().size() << " bytes differs";
            EXPECT_EQ(Show(row[1]), "Integer:" + std::to_string(i));
            EXPECT_TRUE(Show(row[2]) == "Bytes:" + HexOf(kLongLengths[i], static_cast<unsigned>(i)))
                << "bytes differ";
        }
        // After the last row, Fetch returns false.
        EXPECT_FALSE(cursor->Fetch(row));
    }
    backend->Close();
}

TEST_F(SqliteOdbcTest, ForwardWalkStreamsAndWholeResultComesFromRerunning) {
    constexpr int kRows = 100000;
    const std::string connection =
        Create("CREATE TABLE series(id INTEGER, label TEXT, level REAL);\n"
               "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < " +
               std::to_string(kRows) +
               ")\n"
               "INSERT INTO series SELECT x, 'r' || x, x * 0.5 FROM n;\n");
    DbSession session;
    session.OpenConnection(connection);
    session.OpenQuery("SELECT id, label, level FROM series ORDER BY id");
    int count = 0;
    // Every field of every row is checked, and FAIL returns at the first mismatch instead of
    // reporting thousands of rows.
    for (; !session.Eof(); session.MoveNext()) {
        ++count;
        if (session.Field(0).Integer() != count ||
            session.Field(1).Text() != "r" + std::to_string(count) ||
            session.Field(2).Number() != count * 0.5) {
            FAIL() << "row " << count << " reads " << Show(session.Field(0)) << " "
                   << Show(session.Field(1)) << " " << Show(session.Field(2));
        }
    }
    EXPECT_EQ(count, kRows);

    // After Eof, MoveLast still reaches row 100000 and MoveFirst row 1, so rows already passed
    // stay reachable.
    session.MoveLast();
    EXPECT_EQ(Show(session.Field(0)), "Integer:100000");
    EXPECT_EQ(Show(session.Field(1)), "Text:r100000");
    EXPECT_EQ(session.RecordCount(), kRows);
    session.MoveFirst();
    EXPECT_EQ(Show(session.Field(0)), "Integer:1");
    session.MoveNext();
    EXPECT_EQ(Show(session.Field(1)), "Text:r2");
    session.CloseQuery();

    // Counting part-way through keeps the current row.
    session.OpenQuery("SELECT id FROM series WHERE id > 99990 ORDER BY id");
    // Two MoveNext calls leave the cursor on the third of ten rows, id 99993.
    session.MoveNext();
    session.MoveNext();
    EXPECT_EQ(session.RecordCount(), 10);
    EXPECT_EQ(Show(session.Field(0)), "Integer:99993");
    session.CloseSession();
}

TEST_F(SqliteOdbcTest, FailuresCarryTheDriversStateAndText) {
    const std::string connection = Create("CREATE TABLE obs(id INTEGER);\n"
                                          "INSERT INTO obs VALUES (1);\n");
    struct Case {
        std::string connection;
        std::string sql; // empty: opening the connection fails
        std::vector<std::string> mentions;
    };
    // Driver errors carry the driver's SQLSTATE and message. A statement that returns no columns
    // fails with the session's own text instead.
    const std::vector<Case> cases = {
        {connection, "SELECT * FROM missing", {"SQLSTATE HY000", "no such table: missing"}},
        {connection, "SELEC 1", {"SQLSTATE HY000", "syntax error"}},
        // Runs, returns no columns and is refused; the session's rollback undoes it.
        {connection, "DELETE FROM obs WHERE id = 1", {"no rows and columns"}},
        {"Driver=/nonexistent/libnothing.so;Database=x",
         "",
         {"SQLSTATE 01000", "Can't open lib '/nonexistent/libnothing.so'"}},
        {"DSN=rillfetch_no_such_dsn", "", {"SQLSTATE IM002", "Data source name not found"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.connection + " / " + c.sql);
        DbSession session;
        // A failed connection leaves the session unopened. A failed query leaves the connection
        // open but no query, so the session is closed explicitly.
        if (c.sql.empty()) {
            ExpectMentions(ErrorOf([&] { session.OpenConnection(c.connection); }), c.mentions);
            EXPECT_FALSE(session.IsOpen());
            continue;
        }
        session.OpenConnection(c.connection);
        ExpectMentions(ErrorOf([&] { session.OpenQuery(c.sql); }), c.mentions);
        EXPECT_FALSE(session.QueryIsOpen());
        session.CloseSession();
    }
    // This driver ignores the read-only request: the refused DELETE must not have stayed.
    DbSession check;
    // A count of 1 shows the DELETE of id 1 was rolled back.
    check.OpenConnection(connection);
    check.OpenQuery("SELECT count(*) FROM obs");
    EXPECT_EQ(Show(check.Field(0)), "Integer:1");
}

TEST_F(SqliteOdbcTest, RestartRereadsFromTheFirstRowAndCloseEndsTheConnection) {
    const std::string connection = Create("CREATE TABLE obs(id INTEGER);\n"
                                          "INSERT INTO obs VALUES (1), (2), (3);\n");
    auto backend = OpenOdbcBackend(connection);
    // The backend writes date-time literals in the ODBC escape form {ts '...'}, unlike the plain
    // quoted text of the native SQLite path.
    EXPECT_EQ(backend->DateTimeLiteral(ToDateTime({2024, 3, 5, 6, 7, 8, 0})),
              "{ts '2024-03-05 06:07:08'}");
    {
        auto cursor = backend->Execute("SELECT id FROM obs ORDER BY id");
        std::vector<Value> row(1);
        ASSERT_TRUE(cursor->Fetch(row));
        ASSERT_TRUE(cursor->Fetch(row));
        EXPECT_EQ(Show(row[0]), "Integer:2");
        // Restart goes back before the first row even after two fetches, so the next Fetch gives 1
        // again.
        cursor->Restart();
        std::vector<std::string> ids;
        while (cursor->Fetch(row)) {
            ids.push_back(Show(row[0]));
        }
        EXPECT_EQ(ids, (std::vector<std::string>{"Integer:1", "Integer:2", "Integer:3"}));
    }
    backend->Close();
    // After Close, Execute throws an error that mentions closed.
    ExpectMentions(ErrorOf([&] { backend->Execute("SELECT 1"); }), {"closed"});
}

// Writes through the SQLite ODBC driver, which ignores the read-only request, INSERT ...
// RETURNING among them: each is refused before it runs or undone by the rollback that ends
// the session.
TEST_F(SqliteOdbcTest, WritesLeaveTheDatabaseUnchanged) {
    const std::string connection = Create("CREATE TABLE obs(id INTEGER);"
                                          "INSERT INTO obs VALUES (1), (2);");
    // Each statement gets a fresh backend, has its rows drained and is closed, so the rollback
    // that ends each session comes before the next statement.
    for (const std::string sql : {"INSERT INTO obs VALUES (3) RETURNING id",
                                  "SELECT 1; INSERT INTO obs VALUES (4)",
                                  "DELETE FROM obs RETURNING id"}) {
        SCOPED_TRACE(sql);
        auto backend = OpenOdbcBackend(connection);
        try {
            auto cursor = backend->Execute(sql);
            std::vector<Value> row(cursor->ColumnNames().size());
            while (cursor->Fetch(row)) {
            }
        } catch (const RunError&) {
            // Refused: as good as undone.
        }
        backend->Close();
    }
    auto check = OpenOdbcBackend(connection);
    {
        auto cursor = check->Execute("SELECT count(*), sum(id) FROM obs");
        std::vector<Value> row(2);
        ASSERT_TRUE(cursor->Fetch(row));
        // A count of 2 and a sum of 3 mean the table still holds exactly ids 1 and 2.
        EXPECT_EQ(Show(row[0]) + " " + Show(row[1]), "Integer:2 Integer:3");
    }
    check->Close();
}

} // namespace
} // namespace rill::test
