#include <string>

#include <gtest/gtest.h>

#include "common/run_error.hpp"
#include "common/text_output.hpp"
#include "db_paths.hpp"
#include "dbsession/db_session.hpp"
#include "pg_fixture.hpp"
#include "program_runner.hpp"
#include "sqlexport/result_blocks.hpp"
#include "temp_dir.hpp"

namespace rill::sqlexport {
namespace {

using rill::test::RunResult;

// RillfetchSQL on PostgreSQL through both clients (the rows every path gives alike are
// sql_export_run_test's).
class SqlExportPgTest : public rill::test::PgClientTest {
protected:
    rill::test::ProgramDir dir_{{"RillfetchSQL"}};
};

// The owner of the tables runs the export: the first DSID's statement turns the session's
// read-only default off, the second's calls a function that deletes. The run is one read-only
// transaction, so the delete is refused and the table keeps its rows.
TEST_P(SqlExportPgTest, AStatementCannotMakeTheRunWritable) {
    Fill(rill::test::FixtureSql("wellspan_tables", rill::test::SqlDialect::Postgres) + R"sql(
        INSERT INTO rsite VALUES (1000, 'Site A', 'Flow', 'cfs', 19, 'ID', NULL),
                                 (1001, 'Site B', 'Stage', 'ft', 65, 'ID', NULL);
        CREATE TABLE level(id integer);
        INSERT INTO level VALUES (1), (2), (3);
    )sql");
    rill::test::RunPgAdminSql("CREATE FUNCTION " + Table("purge") +
                              "(victim integer) RETURNS integer LANGUAGE sql AS 'DELETE FROM " +
                              Table("level") + " WHERE id <> victim; SELECT 0';");
    dir_.WriteFile("Wellspan_setup.txt", SetupLine(rill::test::PgRole::Admin) + "\r\n");

    const RunResult result = rill::test::RunProgram(
        dir_.Program("RillfetchSQL"),
        {"1000 1001; SELECT CASE WHEN DSID=1000 THEN "
         "length(set_config('default_transaction_read_only','off',false)) ELSE purge(DSID) END"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.standardError.find("SQLSTATE 25006"), std::string::npos)
        << result.standardError;
    const std::string output = dir_.ReadFile("RillfetchOutput.txt");
    EXPECT_NE(output.find("cannot execute DELETE in a read-only transaction"), std::string::npos)
        << output;
    EXPECT_TRUE(output.ends_with("THE_END\r\n"));
    rill::test::RunProgram(dir_.Program("RillfetchSQL"),
                           {"0; SELECT count(*) FROM level; count.txt"});
    EXPECT_NE(dir_.ReadFile("count.txt").find("\r\n 3 \t\r\n"), std::string::npos)
        << dir_.ReadFile("count.txt");
}

INSTANTIATE_TEST_SUITE_P(Clients,
                         SqlExportPgTest,
                         rill::test::kBothPgClients,
                         rill::test::PgClientName);

} // namespace
} // namespace rill::sqlexport

namespace rill::sqlexport {
namespace {

// WriteResultBlocks through the built-in client, which sends the queries of many DSIDs ahead:
// the file is byte for byte what one query at a time writes, up to the same failure.
class ResultBlocksPgTest : public rill::test::PgSchemaTest {
protected:
    std::string Blocks(const std::string& dsids, const std::string& statement, std::size_t window) {
        DbSession session;
        session.OpenConnection(rill::test::PgSetupLine(rill::test::PgClient::Native,
                                                       rill::test::PgRole::Reader,
                                                       "-c search_path=" + Schema()));
        if (window > 0) {
            session.LimitSendAhead(window);
        }
        const std::string name = "blocks" + std::to_string(++runs_) + ".txt";
        TextOutput output;
        output.Open((dir_ / name).string());
        std::string error;
        try {
            WriteResultBlocks(session, output, dsids, statement);
        } catch (const RunError& e) {
            error = std::string("ERROR: ") + e.what();
        }
        output.Close();
        session.CloseSession();
        return dir_.ReadFile(name) + error;
    }

    std::string SameForEveryWindow(const std::string& dsids, const std::string& statement) {
        std::string one = Blocks(dsids, statement, 1);
        for (const std::size_t window : {std::size_t{0}, std::size_t{3}}) {
            EXPECT_EQ(Blocks(dsids, statement, window), one) << "window " << window;
        }
        return one;
    }

    rill::test::TempDir dir_;
    int runs_ = 0;
};

TEST_F(ResultBlocksPgTest, PipelinedBlocksEqualOneAtATime) {
    Fill(rill::test::FixtureSql("wellspan_tables", rill::test::SqlDialect::Postgres) + R"sql(
        INSERT INTO rsite SELECT i, 'Site ' || i, 'Flow', 'cfs', 19, 'ID', NULL
        FROM generate_series(1000, 1400) AS i WHERE i % 9 <> 4;
        INSERT INTO rhour SELECT i, timestamp '2014-11-13 00:00' + h * interval '1 hour', h / 4.0
        FROM generate_series(1000, 1400) AS i, generate_series(0, 5) AS h WHERE i % 5 <> 2;
    )sql");
    std::string dsids;
    for (int i = 995; i <= 1405; ++i) {
        dsids += (i == 995 ? "" : " ") + std::to_string(i);
    }
    const std::string byDsid =
        "SELECT date_time, value FROM rhour WHERE datatype_site_id=DSID ORDER BY date_time;";
    const std::string all = SameForEveryWindow(dsids, byDsid);
    EXPECT_NE(all.find("\r\n1003 not found.\r\nEND\r\n"), std::string::npos);
    EXPECT_NE(all.find("\r\n1002 has no data.\r\nEND\r\n"), std::string::npos);
    EXPECT_TRUE(all.ends_with("\r\n1405 not found.\r\nEND\r\n")) << all.substr(all.size() - 200);

    // A statement that fails for one DSID in the middle of the list.
    const std::string failing = SameForEveryWindow(
        "1000 1001 1002 1005 1006", "SELECT 10 / (DSID - 1005) AS ratio, 'x' AS mark;");
    EXPECT_TRUE(failing.ends_with("\r\n\r\nERROR: PostgreSQL: the query failed: SQLSTATE 22012: "
                                  "ERROR:  division by zero"))
        << failing;
    EXPECT_NE(failing.find("Flow;cfs;Site 1002;1002\r\nratio\tmark\t\r\n"), std::string::npos)
        << failing;
}

} // namespace
} // namespace rill::sqlexport
