// RillfetchNOW's text report, run from a temporary program directory on a fixture database and
// compared byte for byte; each case runs on every database path: SQLite through the built-in
// engine and through its ODBC driver, PostgreSQL through the built-in client and psqlODBC.
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "db_paths.hpp"
#include "program_runner.hpp"

namespace rill {
namespace {

using test::CrLfLines;
using test::DbPath;
using test::ProgramDir;
using test::RunOptions;
using test::RunProgram;
using test::RunResult;

// The program copied into each test's directory; it also prefixes every error line on standard
// error.
constexpr const char* kProgram = "RillfetchNOW";
// Tuesday 6 January 2009, 2:15 PM.
constexpr const char* kRunTime = "2009-01-06 14:15:00";

// The header written when bookkeeping rows are loaded: the next run at 03:00PM comes from them
// (without them it shows ----), and the window is the run day -1 to +2.
const std::vector<std::string> kHeader = {"AUTOMATED UPDATE: Tuesday, Jan 06, 2009 02:15PM",
                                          "Next run at: 03:00PM",
                                          "",
                                          "Jan-05-2009 to Jan-08-2009",
                                          ""};

// Puts the parts one after another into a single list, in the order given.
std::vector<std::string> Concat(std::vector<std::vector<std::string>> parts) {
    std::vector<std::string> lines;
    for (auto& part : parts) {
        lines.insert(lines.end(), part.begin(), part.end());
    }
    return lines;
}

// The block of 1024 of the example rows.
const std::vector<std::string> kBlock1024 = {"STAGE; North Fork",
                                             "rhour; 1024; ",
                                             "hist-Mon 10:00PM >> 3.4 ft",
                                             "hist-Mon 11:00PM >> 3.5 ft",
                                             "     Tue 12:00AM >> 3.5 ft",
                                             "     Tue 01:00AM >> 12 ft",
                                             ""};
// A site that rsite knows but that has no values in the window: header lines, then "<DSID> has no
// data." and a blank line.
const std::vector<std::string> kBlock16033 = {
    "PRECIP; North Fork", "rhour; 16033; Provisional", "16033 has no data.", ""};
// Written after the last block when bookkeeping rows are loaded; the no-rupdate case ends at
// THE_END without it.
const std::string kFooter = "Data are provisional.";

// 15033 is not in rsite, so it gets only a "not found." line and a blank; blocks follow the order
// in which the DSIDs were typed.
const std::vector<std::string> kExampleReport =
    Concat({kHeader, kBlock1024, {"15033 not found.", ""}, kBlock16033, {kFooter, "THE_END"}});

struct WindowCase {
    std::string name;
    std::string args;
    std::vector<std::string> blocks;
};

// Rows sit on the window's edges: hourly data includes 00:00 Monday through 00:00 Thursday, unit
// values start at 00:01, and a daily data type makes the report read rday even though rhour was
// typed.
const std::vector<WindowCase> kWindowCases = {
    {"hourly window includes both ends",
     "rhour, 3001, -1, 2",
     {"FLOW; Weir",
      "rhour; 3001; Gauged",
      "hist-Mon 12:00AM >> 1230 cfs",
      "     Thu 12:00AM >> 0.13 cfs",
      ""}},
    {"unit-value window starts at 00:01",
     "RUNIT, 3001, -1, 2",
     {"FLOW; Weir",
      "RUNIT; 3001; Gauged",
      "hist-Mon 12:01AM >> 11 cfs",
      "     Thu 12:00AM >> 12 cfs",
      ""}},
    {"daily data types read rday",
     "rhour, 3002, -1, 2",
     {"MEAN FLOW; Weir",
      "rday; 3002; ",
      "hist-Mon 12:00AM >> 1.01 cfs",
      "     Thu 12:00AM >> 0.00 cfs",
      ""}},
};

// The server settings a case runs under. PostgreSQL's DateStyle may read 01/05/2009 as 1 May,
// which the report's own date literals must not be exposed to.
std::vector<std::pair<std::string, std::string>> DateStyles(DbPath path) {
    // SQLite has no DateStyle, so it runs once with an empty name and empty settings.
    if (!test::IsPostgres(path)) {
        return {{"", ""}};
    }
    // The second entry adds a server option for day-first order; the first keeps the server
    // default.
    return {{"month first", ""}, {"day first", " -c DateStyle=SQL,DMY"}};
}

// What each path says of a data table the database does not have.
std::string UnknownTableError(DbPath path) {
    // The native PostgreSQL message includes the query text as sent, with the part after "where"
    // elided.
    switch (path) {
    case DbPath::Sqlite:
        return "SQLite: cannot run query: no such table: nosuch";
    case DbPath::SqliteOdbc:
        return "ODBC: the query failed: SQLSTATE HY000: [SQLite]no such table: nosuch (1)";
    case DbPath::PgNative:
        return "PostgreSQL: the query failed: SQLSTATE 42P01: ERROR:  relation \"nosuch\" does not "
               "exist LINE 1: select datatype_site_id, date_time, value from nosuch where ... ^";
    case DbPath::PgOdbc:
        return "ODBC: the query failed: SQLSTATE 42P01: ERROR: relation \"nosuch\" does not exist; "
               "Error while executing the query";
    }
    // Reached only for a value outside the four enumerators; it returns an empty message.
    return {};
}

// The test parameter is the database path; DbPathTest supplies Path() and CreateDatabase.
class TextReportTest : public test::DbPathTest {
protected:
    TextReportTest() : dir_({kProgram}) {}

    // The Wellspan tables and then `rows`, on the test's database path.
    void UseDatabase(const std::string& rows, const std::string& serverSettings = "") {
        // The connection line that CreateDatabase returns becomes Wellspan_setup.txt, ended with
        // CR LF; serverSettings is passed on to it.
        dir_.WriteFile("Wellspan_setup.txt",
                       CreateDatabase(Fixtures({"wellspan_tables"}) + rows, serverSettings) +
                           "\r\n");
    }

    RunResult Run(const std::string& commandText) {
        RunOptions options;
        options.fakeTime = kRunTime;
        // The fixed clock gives the header in kHeader.
        return RunProgram(dir_.Program(kProgram), {commandText}, options);
    }

    // With only four fields in the command, the report goes to RillfetchOutput.txt.
    std::string Output() const { return dir_.ReadFile("RillfetchOutput.txt"); }

    ProgramDir dir_;
};

// Through every path the window's ends reach the database as values it compares with its
// stored date-times.
TEST_P(TextReportTest, ExampleReport) {
    // The same report is expected under every date style, which shows the window is not sent as
    // text that the date order could misread.
    for (const auto& [name, settings] : DateStyles(Path())) {
        SCOPED_TRACE(name);
        UseDatabase(Fixtures({"bookkeeping", "example_rows"}), settings);
        // Three DSIDs separated by blanks in one field; the report keeps their order.
        const RunResult result = Run("rhour, 1024 15033 16033, -1, 2");
        EXPECT_EQ(result.exitCode, 0) << result.standardError;
        EXPECT_EQ(Output(), CrLfLines(kExampleReport));
        EXPECT_EQ(result.standardError, "");
    }
}

TEST_P(TextReportTest, WindowEnds) {
    for (const auto& [name, settings] : DateStyles(Path())) {
        // The database is rebuilt for each date style and then shared by all three window cases.
        UseDatabase(Fixtures({"bookkeeping", "window_ends"}), settings);
        for (const auto& c : kWindowCases) {
            SCOPED_TRACE(name + ": " + c.name);
            const RunResult result = Run(c.args);
            EXPECT_EQ(result.exitCode, 0) << result.standardError;
            EXPECT_EQ(Output(), CrLfLines(Concat({kHeader, c.blocks, {kFooter, "THE_END"}})));
        }
    }
}

// Inputs that end a run early or take an unusual road; each compares the whole file.
TEST_P(TextReportTest, BadInputAndGaps) {
    // Rows shared by every case; bookkeeping rows are added per case.
    const std::string rows = Fixtures({"example_rows", "bad_site_rows"});
    // The file a failed run leaves: the blocks finished before the failure, the footer, the error
    // line, then THE_END. The same error goes to standard error.
    const auto failed = [&](const std::vector<std::string>& blocks, const std::string& error) {
        return Concat({kHeader, blocks, {kFooter, error, "THE_END"}});
    };

    struct Case {
        std::string name;
        bool bookkeeping;
        std::string commandText;
        int exitCode;
        std::vector<std::string> lines;
        std::string error; // the standard error line without the program's name
    };
    const std::string unknownTable = UnknownTableError(Path());
    // DSIDs are checked only when their turn comes. "1024 1024;drop 16033" writes the first 1024
    // block and then fails on the second item, so 16033 is never read. In the two-blank case the
    // empty item between the blanks gives " not found.", and 12 and -1 are items not in rsite.
    const std::vector<Case> cases = {
        {"unknown table",
         true,
         "nosuch, 15033 1024 16033, -1, 2",
         1,
         failed({"15033 not found.", ""}, unknownTable),
         unknownTable},
        {"table name that is not a name",
         true,
         "rhour where 1=1 or 1, 1024, -1, 2",
         1,
         failed({},
                "Table name \"rhour where 1=1 or 1\" is not a table name (letters, digits and "
                "underscores, or schema.table); it is not sent to the database"),
         "Table name \"rhour where 1=1 or 1\" is not a table name (letters, digits and "
         "underscores, or schema.table); it is not sent to the database"},
        {"DSID that is not a number",
         true,
         "rhour, 1024 1024;drop 16033, -1, 2",
         1,
         failed(kBlock1024,
                "DSID \"1024;drop\" is not a whole number; it is not sent to the database"),
         "DSID \"1024;drop\" is not a whole number; it is not sent to the database"},
        {"null datatype_name",
         true,
         "rhour, 1024 2001 16033, -1, 2",
         1,
         failed(kBlock1024, "Invalid use of Null: datatype_name of DSID 2001 in rsite is Null"),
         "Invalid use of Null: datatype_name of DSID 2001 in rsite is Null"},
        {"null unit_name",
         true,
         "rhour, 2002, -1, 2",
         1,
         failed({}, "Invalid use of Null: unit_name of DSID 2002 in rsite is Null"),
         "Invalid use of Null: unit_name of DSID 2002 in rsite is Null"},
        {"null datatype_id",
         true,
         "rhour, 2003, -1, 2",
         1,
         failed({}, "Invalid use of Null: datatype_id of DSID 2003 in rsite is Null"),
         "Invalid use of Null: datatype_id of DSID 2003 in rsite is Null"},
        {"null value: the lines before it stay, the block gets no empty line",
         true,
         "rhour, 2004 1024, -1, 2",
         1,
         failed({"STAGE; ", "rhour; 2004; ", "hist-Mon 01:00AM >> 5.5 ft"},
                "Invalid use of Null: value of DSID 2004 in rhour at 2009-01-05 02:00:00 is Null"),
         "Invalid use of Null: value of DSID 2004 in rhour at 2009-01-05 02:00:00 is Null"},
        {"datatype_id above the 16-bit range",
         true,
         "rhour, 2005, -1, 2",
         1,
         failed({},
                "Overflow: datatype_id 32768 of DSID 2005 in rsite does not fit a 16-bit integer"),
         "Overflow: datatype_id 32768 of DSID 2005 in rsite does not fit a 16-bit integer"},
        {"datatype_id below the 16-bit range",
         true,
         "rhour, 2007 2006, -1, 2",
         1,
         failed({"STAGE; Dam", "rhour; 2007; ", "2007 has no data.", ""},
                "Overflow: datatype_id -32769 of DSID 2006 in rsite does not fit a 16-bit integer"),
         "Overflow: datatype_id -32769 of DSID 2006 in rsite does not fit a 16-bit integer"},
        {"empty DSID list", true, "rhour, , -1, 2", 0, Concat({kHeader, {kFooter, "THE_END"}}), ""},
        {"two blanks between DSIDs, short items",
         true,
         "rhour, 1024  16033 12 -1, -1, 2",
         0,
         Concat({kHeader,
                 kBlock1024,
                 {" not found.", ""},
                 kBlock16033,
                 {"12 not found.", "", "-1 not found.", ""},
                 {kFooter, "THE_END"}}),
         ""},
        {"no rupdate rows",
         false,
         "rhour, 16033 1024, -1, 2",
         0,
         Concat({{"AUTOMATED UPDATE: Tuesday, Jan 06, 2009 02:15PM",
                  "Next run at: ----",
                  "",
                  "Jan-05-2009 to Jan-08-2009",
                  ""},
                 kBlock16033,
                 kBlock1024,
                 {"THE_END"}}),
         ""},
    };
    // Every case rebuilds the database, so each one can add or leave out the bookkeeping rows.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UseDatabase((c.bookkeeping ? Fixtures({"bookkeeping"}) : std::string()) + rows);
        const RunResult result = Run(c.commandText);
        EXPECT_EQ(result.exitCode, c.exitCode);
        EXPECT_EQ(Output(), CrLfLines(c.lines));
        // An empty expected error means standard error must be empty; otherwise it holds one line
        // with the program name as prefix.
        EXPECT_EQ(result.standardError,
                  c.error.empty() ? std::string() : "RillfetchNOW: " + c.error + "\n");
    }
}

TEST_P(TextReportTest, NullNextRunTimeWritesNothing) {
    // The rupdate row has Null in its value column.
    UseDatabase(Fixtures({"example_rows"}) + "INSERT INTO rupdate VALUES (-1, NULL, NULL);");
    dir_.WriteFile("RillfetchOutput.txt", "earlier report\r\n");
    const RunResult result = Run("rhour, 1024, -1, 2");
    // Exit code 2, and the earlier contents of RillfetchOutput.txt must be left exactly as they
    // were.
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_EQ(Output(), "earlier report\r\n");
    EXPECT_EQ(result.standardError,
              "RillfetchNOW: Type mismatch: column value of rupdate holds Null\n");
}

// Runs every TextReportTest once per path in kEveryDbPath, named by DbPathName.
INSTANTIATE_TEST_SUITE_P(Paths, TextReportTest, test::kEveryDbPath, test::DbPathName);

} // namespace
} // namespace rill
