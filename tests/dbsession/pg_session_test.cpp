// The database session on PostgreSQL, through psqlODBC and through the built-in client: each
// test runs once with each, against the test server (scripts/test-services start).
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "dbsession/backend.hpp"
#include "dbsession/connection_string.hpp"
#include "dbsession/db_session.hpp"
#include "pg_fixture.hpp"
#include "session_test_support.hpp"

namespace rill::test {
namespace {

// The backend a setup line opens.
std::unique_ptr<DbBackend> OpenBackend(const std::string& connection) {
    // Strings IsPostgresUri accepts go to the built-in client; any other string is opened as an
    // ODBC connection.
    return IsPostgresUri(connection) ? OpenPgBackend(connection) : OpenOdbcBackend(connection);
}

class PostgresTest : public PgClientTest {
protected:
    // Setup lines for this instance's client, connecting as PgRole::Reader or PgRole::Admin.
    static std::string Reader() { return PgSetupLine(Client(), PgRole::Reader); }
    static std::string Admin() { return PgSetupLine(Client(), PgRole::Admin); }
};

// Queries go ahead of their answers only through the built-in client, and never for a
// superuser, whose statements may act where the run's rollback does not reach.
TEST_P(PostgresTest, OnlyAReaderThroughTheBuiltInClientSendsAhead) {
    const struct {
        PgRole role;
        bool sendsAhead;
    } cases[] = {{PgRole::Reader, Client() == PgClient::Native}, {PgRole::Superuser, false}};
    for (const auto& c : cases) {
        DbSession session;
        session.OpenConnection(PgSetupLine(Client(), c.role));
        // A window above 1 means queries are sent ahead. The reader expects it only with the
        // native client, and the superuser never.
        EXPECT_EQ(session.SendAheadWindow() > 1, c.sendsAhead) << static_cast<int>(c.role);
        session.CloseSession();
    }
}

TEST_P(PostgresTest, ValuesArriveWithTheirKinds) {
    // Row 1 holds edge values: non-ASCII text, a bigint of 9007199254740993 that must stay an
    // exact Integer, a quarter second, and a leap day. Row 2 holds empty strings and zeros.
    Fill(R"(
        CREATE TABLE reading(id integer, site text, code varchar(12), tag char(3),
                             n numeric(12,3), d double precision, r real, big bigint,
                             small smallint, taken timestamp, day date, at time, ok boolean,
                             raw bytea);
        INSERT INTO reading VALUES
          (1, 'Zürich – Süd', 'A-1', 'x', 12.125, -0.5, 2.5, 9007199254740993, -7,
           '2024-02-29 23:59:58.25', '2024-02-29', '12:34:56', true, '\x00ff10'),
          (2, '', '', '', 0, 0, 0, 0, 0, '1899-12-30 00:00:00', '1899-12-29', '00:00:00',
           false, ''),
          (3, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL);
    )");
    // char(3) pads to three characters with spaces, even for an empty value. numeric, double and
    // real all read as Number. Time-only values land on 1899-12-30, and a date-only 1899-12-29
    // keeps its own day.
    const std::vector<std::vector<std::string>> expected = {
        {"Integer:1",
         "Text:Zürich – Süd",
         "Text:A-1",
         "Text:x  ",
         "Number:12.125",
         "Number:-0.5",
         "Number:2.5",
         "Integer:9007199254740993",
         "Integer:-7",
         "Timestamp:2024-02-29 23:59:58.250",
         "Timestamp:2024-02-29 00:00:00.000",
         "Timestamp:1899-12-30 12:34:56.000",
         "Bool:true",
         "Bytes:00ff10"},
        {"Integer:2",
         "Text:",
         "Text:",
         "Text:   ",
         "Number:0",
         "Number:0",
         "Number:0",
         "Integer:0",
         "Integer:0",
         "Timestamp:1899-12-30 00:00:00.000",
         "Timestamp:1899-12-29 00:00:00.000",
         "Timestamp:1899-12-30 00:00:00.000",
         "Bool:false",
         "Bytes:"},
        {"Integer:3",
         "Null",
         "Null",
         "Null",
         "Null",
         "Null",
         "Null",
         "Null",
         "Null",
         "Null",
         "Null",
         "Null",
         "Null",
         "Null"},
    };
    // psqlODBC reports boolean as a character column unless BoolsAsChar=0.
    std::vector<std::string> suffixes = {""};
    // With psqlODBC, the same expectations must hold both with default options and with
    // BoolsAsChar=0, so boolean reads as Bool either way.
    if (Client() == PgClient::Odbc) {
        suffixes.emplace_back(";BoolsAsChar=0");
    }
    for (const std::string& suffix : suffixes) {
        SCOPED_TRACE("connection options '" + suffix + "'");
        DbSession session;
        session.OpenConnection(Reader() + suffix);
        session.OpenQuery("SELECT * FROM " + Table("reading") + " ORDER BY id");
        EXPECT_EQ(FieldNames(session),
                  (std::vector<std::string>{"id",
                                            "site",
                                            "code",
                                            "tag",
                                            "n",
                                            "d",
                                            "r",
                                            "big",
                                            "small",
                                            "taken",
                                            "day",
                                            "at",
                                            "ok",
                                            "raw"}));
        EXPECT_EQ(WalkRows(session), expected);
        session.CloseSession();
    }
}

TEST_P(PostgresTest, LongValuesArriveWholeAnywhereInABlock) {
    // Long values sit at the start, on and around block boundaries and at the end of the result.
    constexpr int kRows = 600;
    // Row ids that get long values; every other row gets a short one of id % 50 characters.
    const std::vector<int> longRows = {0, 1, 112, 113, 114, 255, 256, 257, 300, 599};
    std::string sql = "CREATE TABLE doc(id integer, body text, raw bytea, note varchar);\n";
    // Long rows take lengths from kLongLengths in turn, plus their index in longRows. For example,
    // id 113 is index 3 and gets kLongLengths[3 % size] + 3.
    const auto lengthOf = [&](int id) -> std::size_t {
        for (std::size_t i = 0; i < longRows.size(); ++i) {
            if (longRows[i] == id) {
                return kLongLengths[i % kLongLengths.size()] + i;
            }
        }
        return static_cast<std::size_t>(id % 50);
    };
    for (int id = 0; id < kRows; ++id) {
        const std::size_t length = lengthOf(id);
        // note is between 1000 and 3999 characters (length % 3000 + 1000), so every row also
        // carries a mid-sized value.
        sql += "INSERT INTO doc VALUES (" + std::to_string(id) + ", '" + LongText(length) +
               "', '\\x" + HexOf(length, static_cast<unsigned>(id)) + "', '" +
               LongText(length % 3000 + 1000) + "');\n";
    }
    Fill(sql);

    // Reads straight from the backend's cursor with ASSERTs, so the first bad row ends the test,
    // with its id and length in the trace.
    auto backend = OpenBackend(Reader());
    {
        auto cursor =
            backend->Execute("SELECT id, body, raw, note FROM " + Table("doc") + " ORDER BY id");
        std::vector<Value> row(4);
        int id = 0;
        while (cursor->Fetch(row)) {
            const std::size_t length = lengthOf(id);
            SCOPED_TRACE("row " + std::to_string(id) + ", length " + std::to_string(length));
            ASSERT_EQ(Show(row[0]), "Integer:" + std::to_string(id));
            ASSERT_EQ(row[1].Kind(), ValueKind::Text);
            ASSERT_TRUE(row[1].Text() == LongText(length))
                << "text of " << row[1].Text().size() << " bytes differs";
            ASSERT_TRUE(Show(row[2]) == "Bytes:" + HexOf(length, static_cast<unsigned>(id)))
                << "bytes differ";
            ASSERT_TRUE(row[3].Text() == LongText(length % 3000 + 1000)) << "note differs";
            ++id;
        }
        EXPECT_EQ(id, kRows);
    }
    backend->Close();
}

TEST_P(PostgresTest, BlocksOfRowsStreamAndWholeResultComesFromRerunning) {
    Fill("CREATE TABLE series AS SELECT x AS id, 'r' || x AS label FROM "
         "generate_series(1, 5000) AS x;");
    DbSession session;
    session.OpenConnection(Reader());
    session.OpenQuery("SELECT id, label FROM " + Table("series") + " ORDER BY id");
    // A mismatch fails and returns at once instead of reporting thousands of rows.
    int count = 0;
    for (; !session.Eof(); session.MoveNext()) {
        ++count;
        if (session.Field(0).Integer() != count ||
            session.Field(1).Text() != "r" + std::to_string(count)) {
            FAIL() << "row " << count << " reads " << Show(session.Field(0)) << " "
                   << Show(session.Field(1));
        }
    }
    EXPECT_EQ(count, 5000);
    // After Eof, MoveLast reaches row 5000 and MoveFirst row 1 again.
    session.MoveLast();
    EXPECT_EQ(Show(session.Field(1)), "Text:r5000");
    EXPECT_EQ(session.RecordCount(), 5000);
    session.MoveFirst();
    EXPECT_EQ(Show(session.Field(1)), "Text:r1");
    session.CloseSession();
}

TEST_P(PostgresTest, DateTimeLiteralsCompareWithTimestampColumns) {
    Fill("CREATE TABLE gauge AS SELECT h AS id, timestamp '2024-03-10 00:00' + h * interval "
         "'1 hour' AS taken FROM generate_series(0, 23) AS h;");
    DbSession session;
    session.OpenConnection(Reader());
    // Turns an hour on 2024-03-10 into this session's literal. For psqlODBC that is the ODBC
    // escape form; for the built-in client it is plain quoted text.
    const auto at = [&](int hour) {
        return session.DateTimeLiteral(ToDateTime({2024, 3, 10, hour, 0, 0, 0}));
    };
    EXPECT_EQ(at(2),
              Client() == PgClient::Odbc ? "{ts '2024-03-10 02:00:00'}" : "'2024-03-10 02:00:00'");
    struct Case {
        std::string where;
        std::vector<std::vector<std::string>> ids;
    };
    // Each literal must compare as a timestamp. The half-open range 02:00 to 05:00 gives ids 2 to
    // 4, equality gives 7, and after 23:00 there is nothing.
    const std::vector<Case> cases = {
        {"taken >= " + at(2) + " AND taken < " + at(5),
         {{"Integer:2"}, {"Integer:3"}, {"Integer:4"}}},
        {"taken = " + at(7), {{"Integer:7"}}},
        {"taken > " + at(23), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.where);
        session.OpenQuery("SELECT id FROM " + Table("gauge") + " WHERE " + c.where +
                          " ORDER BY id");
        EXPECT_EQ(WalkRows(session), c.ids);
        session.CloseQuery();
    }
}

TEST_P(PostgresTest, RejectedStatementsCarryTheirSqlState) {
    Fill("CREATE TABLE level(id integer);");
    struct Case {
        std::string sql;
        std::vector<std::string> mentions;
    };
    // Server errors must name their SQLSTATE. SET returns no rows and columns, so the session
    // refuses it with its own text.
    const std::vector<Case> cases = {
        {"SELECT * FROM " + Table("no_such_table"), {"SQLSTATE 42P01", "no_such_table"}},
        {"SELEC 1", {"SQLSTATE 42601", "syntax error"}},
        {"SELECT 1 / 0", {"SQLSTATE 22012", "division by zero"}},
        {"SET search_path TO public", {"no rows and columns"}},
    };
    DbSession session;
    session.OpenConnection(Reader());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sql);
        ExpectMentions(ErrorOf([&] { session.OpenQuery(c.sql); }), c.mentions);
    }
    // The session survives its failed statements.
    session.OpenQuery("SELECT count(*) FROM " + Table("level"));
    EXPECT_EQ(Show(session.Field(0)), "Integer:0");
}

TEST_P(PostgresTest, WritesAreRefusedAndLeaveTheTablesUnchanged) {
    Fill("CREATE TABLE level(id integer);\nINSERT INTO level VALUES (1), (2), (3);");
    struct Case {
        std::string connection;
        std::string sql;
        std::string mention;
    };
    // Every write runs in the read-only transaction, which refuses it, for the owner too; a
    // statement that returns no rows and writes nothing is refused by the session.
    const std::string refused = "SQLSTATE 25006";
    // 25006 is PostgreSQL's state for a write attempted in a read-only transaction, whether the
    // role is Reader or Admin.
    const std::vector<Case> cases = {
        {Reader(), "INSERT INTO " + Table("level") + " VALUES (4)", refused},
        {Reader(), "DELETE FROM " + Table("level"), refused},
        {Reader(), "CREATE TABLE " + Table("extra") + " (a integer)", refused},
        {Admin(), "INSERT INTO " + Table("level") + " VALUES (5) RETURNING id", "SQLSTATE 25006"},
        {Admin(), "UPDATE " + Table("level") + " SET id = id + 10", refused},
        {Admin(), "CREATE TABLE " + Table("extra") + " (a integer)", refused},
        {Admin(), "SET search_path TO public", "no rows and columns"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sql);
        DbSession session;
        session.OpenConnection(c.connection);
        ExpectMentions(ErrorOf([&] { session.OpenQuery(c.sql); }), {c.mention});
        session.CloseSession();
    }
    // Count 3 and sum 6 mean level still holds 1, 2, 3, and a null to_regclass means extra was
    // never created.
    DbSession check;
    check.OpenConnection(Admin());
    check.OpenQuery("SELECT count(*), sum(id), to_regclass('" + Table("extra") +
                    "') IS NULL FROM " + Table("level"));
    EXPECT_EQ(WalkRows(check),
              (std::vector<std::vector<std::string>>{{"Integer:3", "Integer:6", "Bool:true"}}));
}

// One run is one read-only transaction, rolled back at its end: a statement that turns the
// session's read-only default off does not make the run's transaction writable, so a later
// statement of the same run cannot write, even for the owner of the tables; and what a
// read-only transaction may still create (a large object) is gone after the run.
TEST_P(PostgresTest, NothingAStatementDoesToTheSessionLetsALaterOneWrite) {
    // purge deletes every row except victim, so calling it from a SELECT is a write hidden inside
    // a function call.
    Fill("CREATE TABLE level(id integer);\nINSERT INTO level VALUES (1), (2), (3);\n"
         "CREATE FUNCTION purge(victim integer) RETURNS integer LANGUAGE sql AS 'DELETE FROM " +
         Table("level") + " WHERE id <> victim; SELECT 0';");
    auto backend = OpenBackend(Admin());
    std::vector<Value> row(1);
    {
        // set_config turns the session's read-only default off. It is wrapped in length() so the
        // statement still returns a row.
        auto cursor = backend->Execute(
            "SELECT length(set_config('default_transaction_read_only', 'off', false))");
        ASSERT_TRUE(cursor->Fetch(row));
    }
    // On the same backend, the write inside purge is still refused as a read-only transaction.
    ExpectMentions(ErrorOf([&] { backend->Execute("SELECT " + Table("purge") + "(1)"); }),
                   {"SQLSTATE 25006", "read-only transaction"});
    backend->Close();

    // PostgreSQL lets a read-only transaction create a large object; the rollback at the end
    // of the session takes it away again.
    auto other = OpenBackend(Admin());
    {
        // lo_from_bytea with 0 lets the server choose the object id, and the call succeeds inside
        // the read-only transaction.
        auto cursor = other->Execute("SELECT lo_from_bytea(0, 'x')");
        ASSERT_TRUE(cursor->Fetch(row));
    }
    other->Close();

    DbSession check;
    check.OpenConnection(Admin());
    check.OpenQuery("SELECT count(*), (SELECT count(*) FROM pg_largeobject_metadata) FROM " +
                    Table("level"));
    // Zero large objects show the object made before Close is gone, and level still has its three
    // rows.
    EXPECT_EQ(WalkRows(check), (std::vector<std::vector<std::string>>{{"Integer:3", "Integer:0"}}));
}

// Every statement of a run sees the same snapshot: one repeatable-read, read-only transaction
// (now() is the time that transaction started).
TEST_P(PostgresTest, EveryStatementOfASessionSeesOneSnapshot) {
    Fill("CREATE TABLE level(id integer);");
    auto backend = OpenBackend(Reader());
    const std::string sql = "SELECT now()::text, current_setting('transaction_isolation'), "
                            "current_setting('transaction_read_only'), count(*) FROM " +
                            Table("level");
    std::vector<std::string> seen;
    // Runs the same statement twice on one backend, with a committed insert from another
    // connection in between. Both readings must match exactly, including now() and the count.
    for (int i = 0; i < 2; ++i) {
        auto cursor = backend->Execute(sql);
        std::vector<Value> row(4);
        ASSERT_TRUE(cursor->Fetch(row));
        seen.push_back(Show(row[0]) + " " + Show(row[1]) + " " + Show(row[2]) + " " + Show(row[3]));
        if (i == 0) {
            // A loader commits between the run's two statements.
            RunPgAdminSql("INSERT INTO " + Table("level") + " VALUES (1);");
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    backend->Close();
    EXPECT_EQ(seen[0], seen[1]);
    // The first reading shows repeatable read, read-only on and an empty table, so the matching
    // second reading proves the insert stayed unseen.
    EXPECT_NE(seen[0].find(" Text:repeatable read Text:on Integer:0"), std::string::npos)
        << seen[0];
}

// COMMIT and its kind end the run's transaction: the statement is reported as run, and the
// session goes on in a new read-only, repeatable-read transaction.
TEST_P(PostgresTest, AStatementThatEndsTheTransactionLeavesTheSessionReadOnly) {
    DbSession session;
    session.OpenConnection(Reader());
    // Each ending statement runs and is reported as returning nothing. The next query must still
    // find a read-only, repeatable-read transaction.
    for (const std::string ending : {"COMMIT", "ROLLBACK", "END"}) {
        SCOPED_TRACE(ending);
        ExpectMentions(ErrorOf([&] { session.OpenQuery(ending); }),
                       {"the statement ran but returned no rows and columns"});
        session.OpenQuery("SELECT current_setting('transaction_read_only'), "
                          "current_setting('transaction_isolation')");
        EXPECT_EQ(WalkRows(session),
                  (std::vector<std::vector<std::string>>{{"Text:on", "Text:repeatable read"}}));
        session.CloseQuery();
    }
    session.CloseSession();
}

TEST_P(PostgresTest, OnlyTheFirstResultSetIsRead) {
    auto backend = OpenBackend(Reader());
    {
        // Two statements in one string: the cursor shows only the first one's column and its
        // single row, then ends.
        auto cursor = backend->Execute("SELECT 1 AS first; SELECT 2 AS second, 3 AS third");
        EXPECT_EQ(cursor->ColumnNames(), std::vector<std::string>{"first"});
        std::vector<Value> row(1);
        ASSERT_TRUE(cursor->Fetch(row));
        EXPECT_EQ(Show(row[0]), "Integer:1");
        EXPECT_FALSE(cursor->Fetch(row));
    }
    backend->Close();
}

TEST_P(PostgresTest, UnreachableServerFailsWithTheDriversMessage) {
    std::string connection = Reader();
    // The setup line must carry port 55432, as a key for psqlODBC and in the URI for the built-in
    // client. Replacing it with port 1 gives an address where the test expects no server.
    const std::string port = Client() == PgClient::Odbc ? "Port=55432" : ":55432/";
    const auto at = connection.find(port);
    ASSERT_NE(at, std::string::npos) << connection;
    connection.replace(at, port.size(), Client() == PgClient::Odbc ? "Port=1" : ":1/");
    DbSession session;
    // Only psqlODBC adds an SQLSTATE to this message.
    std::vector<std::string> mentions = {"cannot connect", "port 1 failed"};
    if (Client() == PgClient::Odbc) {
        mentions.emplace_back("SQLSTATE 08001");
    }
    ExpectMentions(ErrorOf([&] { session.OpenConnection(connection); }), mentions);
    EXPECT_FALSE(session.IsOpen());
}

INSTANTIATE_TEST_SUITE_P(Clients, PostgresTest, kBothPgClients, PgClientName);

// URIs that libpq cannot use fail with libpq's own reason, and nothing is left open.
TEST(PostgresUriTest, UnusableUrisFailWithLibpqsReason) {
    struct Case {
        std::string uri;
        std::string mention;
    };
    // Each URI must fail in libpq's own parsing or option checks: a bad sslmode, a bad percent
    // escape, an unknown option, or non-numeric timeout values.
    const std::vector<Case> cases = {
        {"postgresql://127.0.0.1:55432/rillfetch_test?sslmode=bogus", "sslmode"},
        {"postgresql://%zz@127.0.0.1/x", "percent"},
        {"postgres://127.0.0.1:55432/rillfetch_test?no_such_option=1", "no_such_option"},
        // The URI's own settings take the place of the run's defaults.
        {"postgresql://127.0.0.1:55432/rillfetch_test?connect_timeout=soon", "connect_timeout"},
        {"postgresql://127.0.0.1:55432/rillfetch_test?keepalives_idle=x", "keepalives_idle"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.uri);
        DbSession session;
        // The message starts with the session's PostgreSQL prefix and must name the offending
        // part, and the session stays unopened.
        ExpectMentions(ErrorOf([&] { session.OpenConnection(c.uri); }),
                       {"PostgreSQL: cannot connect", c.mention});
        EXPECT_FALSE(session.IsOpen());
    }
}

} // namespace
} // namespace rill::test
