// ExportAllSeries on PostgreSQL through the built-in client, which sends the queries of many
// series ahead: the report is byte for byte what one query at a time writes, up to the same
// failure, whatever the window of series sent ahead.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/run_error.hpp"
#include "db_paths.hpp"
#include "pg_fixture.hpp"
#include "program_runner.hpp"
#include "temp_dir.hpp"
#include "windowexport/export_all_series.hpp"
#include "windowexport/run_context.hpp"

namespace rill::windowexport {
namespace {

// The example report's rows, the daily series 3002 (read from rday), a site row with a Null
// and many series with a few values each, to cross the send-ahead window.
std::string Tables() {
    return test::FixtureSql("wellspan_tables", test::SqlDialect::Postgres) +
           test::FixtureSql("example_rows") + test::FixtureSql("window_ends") + R"sql(
INSERT INTO rsite VALUES (4001, 'Dam', NULL, 'cfs', 4, 'ID', NULL);
INSERT INTO rsite SELECT i, 'Site ' || i, 'Flow', 'cfs', 19, 'ID', NULL
FROM generate_series(5000, 5599) AS i;
INSERT INTO rhour SELECT i, timestamp '2009-01-05 00:00' + h * interval '5 hours', i + h / 8.0
FROM generate_series(5000, 5599) AS i, generate_series(0, 9) AS h WHERE i % 7 <> 3;
)sql";
}

class ExportAllSeriesPgTest : public test::PgSchemaTest {
protected:
    // The report blocks (and the error that ended them, after "ERROR: ") of a run over `dsids`
    // with `window` series sent ahead (0: the session's own window).
    std::string Blocks(const std::string& dsids, std::size_t window) {
        RunContext context;
        context.session.OpenConnection(test::PgSetupLine(
            test::PgClient::Native, test::PgRole::Reader, "-c search_path=" + Schema()));
        if (window > 0) {
            context.session.LimitSendAhead(window);
        }
        context.request.tableName = "rhour";
        context.request.dsidList = dsids;
        context.request.windowStart = ToDateTime({2009, 1, 5, 0, 0, 0, 0});
        context.request.windowEnd = ToDateTime({2009, 1, 8, 0, 0, 0, 0});
        context.runDate = ToDateTime({2009, 1, 6, 0, 0, 0, 0});
        const auto path = dir_ / ("blocks" + std::to_string(++runs_) + ".txt");
        context.output.Open(path.string());
        std::string error;
        try {
            ExportAllSeries(context);
        } catch (const RunError& e) {
            error = std::string("ERROR: ") + e.what();
        }
        // The session still reads after the error, as the report's footer needs.
        context.session.OpenQuery("SELECT count(*) FROM rsite");
        EXPECT_FALSE(context.session.Eof());
        context.session.CloseQuery();
        context.output.Close();
        context.session.CloseSession();
        return dir_.ReadFile(path.filename().string()) + error;
    }

    // Every window gives what one query at a time gives.
    std::string SameForEveryWindow(const std::string& dsids) {
        std::string one = Blocks(dsids, 1);
        for (const std::size_t window : {std::size_t{0}, std::size_t{2}, std::size_t{7}}) {
            EXPECT_EQ(Blocks(dsids, window), one) << "window " << window;
        }
        return one;
    }

    test::TempDir dir_;
    int runs_ = 0;
};

TEST_F(ExportAllSeriesPgTest, TheExampleReportAndASeriesWithoutSiteRow) {
    Fill(Tables());
    EXPECT_EQ(SameForEveryWindow("1024 15033 16033"),
              test::CrLfLines({"STAGE; North Fork",
                               "rhour; 1024; ",
                               "hist-Mon 10:00PM >> 3.4 ft",
                               "hist-Mon 11:00PM >> 3.5 ft",
                               "     Tue 12:00AM >> 3.5 ft",
                               "     Tue 01:00AM >> 12 ft",
                               "",
                               "15033 not found.",
                               "",
                               "PRECIP; North Fork",
                               "rhour; 16033; Provisional",
                               "16033 has no data.",
                               ""}));
}

TEST_F(ExportAllSeriesPgTest, AFailureInTheMiddleEndsTheSameLinesWithTheSameReason) {
    Fill(Tables());
    // A Null in a site row, a bad item, and a data table the server does not have.
    const std::string nullSite = SameForEveryWindow("1024 15033 4001 16033");
    EXPECT_TRUE(nullSite.ends_with("\r\n15033 not found.\r\n\r\nERROR: Invalid use of Null: "
                                   "datatype_name of DSID 4001 in rsite is Null"))
        << nullSite;
    const std::string badItem = SameForEveryWindow("1024 5000 12x4 16033");
    EXPECT_TRUE(badItem.ends_with("\r\nERROR: DSID \"12x4\" is not a whole number; it is not "
                                  "sent to the database"))
        << badItem;
    Fill("DROP TABLE rday;");
    const std::string noTable = SameForEveryWindow("1024 5001 3002 16033");
    EXPECT_NE(noTable.find("rhour; 5001; "), std::string::npos) << noTable;
    EXPECT_TRUE(noTable.ends_with("5001 has no data.\r\n\r\nERROR: PostgreSQL: the query "
                                  "failed: SQLSTATE 42P01: ERROR:  relation \"rday\" does not "
                                  "exist LINE 1: select datatype_site_id, date_time, value from "
                                  "rday where da... ^"))
        << noTable;
}

// The site query of 1024 returns a second row whose value fails after the row the report
// reads: the run goes on, the same way whatever the window.
TEST_F(ExportAllSeriesPgTest, ARowThatFailsAfterTheOneReadDoesNotStopTheRun) {
    Fill(Tables() + R"sql(
        ALTER TABLE rsite RENAME TO rsite_rows;
        ALTER TABLE rsite_rows ADD COLUMN divisor integer DEFAULT 1;
        INSERT INTO rsite_rows VALUES (1024, 'Twin', 'Stage', 'ft', 4, 'ID', NULL, 0);
        CREATE VIEW rsite AS SELECT datatype_site_id, site_name || (1 / divisor)::text AS site_name,
            datatype_name, unit_name, datatype_id, state, notes FROM rsite_rows;
    )sql");
    const std::string blocks = SameForEveryWindow("1024 16033 5000");
    EXPECT_TRUE(blocks.starts_with("STAGE; North Fork1\r\n")) << blocks;
    EXPECT_NE(blocks.find("rhour; 5000; \r\n"), std::string::npos) << blocks;
    EXPECT_EQ(blocks.find("ERROR"), std::string::npos) << blocks;
}

TEST_F(ExportAllSeriesPgTest, HundredsOfSeriesAcrossTheWindow) {
    Fill(Tables());
    std::string dsids;
    for (int i = 5000; i < 5600; ++i) {
        dsids += std::to_string(i) + (i % 50 == 0 ? " 99 " : " ");
    }
    const std::string blocks = SameForEveryWindow(dsids + "1024");
    EXPECT_NE(blocks.find("rhour; 5599; \r\n"), std::string::npos);
    EXPECT_TRUE(blocks.ends_with("     Tue 01:00AM >> 12 ft\r\n\r\n")) << blocks.substr(0, 200);
}

} // namespace
} // namespace rill::windowexport
