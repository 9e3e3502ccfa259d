/*
 * Runs the RillfetchSQL program as a child process in a temporary program directory. Each test
 * checks the exit status, the standard error, the terminal output and the CRLF output file.
 * SqlExportRunTest builds a SQLite database from fixture SQL, plus a setup file naming it, before
 * each test; SqlExportPathTest repeats one export on every database path. For each DSID the
 * expected file holds the statement with DSID replaced and ";" appended, a blank line, a site line
 * or a message, a tab-ended header and rows, then END; the file ends with THE_END. Status 2 marks
 * refused texts and output files that cannot be created or completed; status 1 marks failures
 * written into the output file.
 */
#include <filesystem>
#include <set>

#include <gtest/gtest.h>

#include "db_paths.hpp"
#include "program_runner.hpp"

namespace rill::sqlexport {
namespace {

namespace fs = std::filesystem;
using rill::test::CrLfLines;
using rill::test::RunResult;

// DSID is replaced by each list item in turn. The program appends the ";" that the expected echo
// lines show.
const std::string kByDsid =
    "SELECT date_time, value FROM rhour WHERE datatype_site_id=DSID ORDER BY date_time";

// The block of 1024 for kByDsid.
const std::vector<std::string> kBlock1024 = {
    "SELECT date_time, value FROM rhour WHERE datatype_site_id=1024 ORDER BY date_time;",
    "",
    "Flow;cfs;Site A;1024",
    "date_time\tvalue\t",
    "11/13/2014 4:00:00 AM\t 12.5 \t",
    "11/13/2014 5:00:00 AM\t 12.75 \t",
    "END",
};

// Lists only the direct entries of the folder, by file name. Used to prove that a refused run left
// no output file behind.
std::set<std::string> FilesOf(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

// Takes the first vector by value, so appending to it leaves the caller's vector, such as
// kBlock1024, unchanged.
std::vector<std::string> Concat(std::vector<std::string> first,
                                const std::vector<std::string>& more) {
    first.insert(first.end(), more.begin(), more.end());
    return first;
}

// A program directory holding RillfetchSQL, the Wellspan database (built-in SQLite: the
// Wellspan tables, a few rows, a table of every kind of value) and its setup file.
class SqlExportRunTest : public ::testing::Test {
protected:
    // The three fixtures run as one SQL text. The setup line names the database by its full path
    // and ends in CRLF, so it is found from any working directory.
    void SetUp() override {
        rill::test::CreateSqliteDatabase(Database(),
                                         rill::test::FixtureSql("wellspan_tables") +
                                             rill::test::FixtureSql("sql_export_rows") +
                                             rill::test::FixtureSql("value_kinds"));
        dir_.WriteFile("Wellspan_setup.txt",
                       "Driver=SQLite3;Database=" + Database().string() + "\r\n");
    }

    // The database lies in the program directory, so the output name "wellspan.db" points at it.
    fs::path Database() const { return dir_ / "wellspan.db"; }
    // Canonical form resolves links and relative parts, so paths compared with the program's
    // messages match the resolved form the program prints.
    fs::path ProgramDirectory() const { return fs::canonical(dir_.Path()); }

    // Each string becomes one argument. RunText passes the whole text as a single argument, which
    // ArgumentText returns unchanged unless it starts with blanks.
    RunResult Run(const std::vector<std::string>& args,
                  const rill::test::RunOptions& options = {}) const {
        return rill::test::RunProgram(dir_.Program("RillfetchSQL"), args, options);
    }
    RunResult RunText(const std::string& argumentText) const { return Run({argumentText}); }

    std::string Output(const std::string& name = "RillfetchOutput.txt") const {
        return dir_.ReadFile(name);
    }

    // A fresh program directory holding a copy of RillfetchSQL for each test.
    rill::test::ProgramDir dir_{{"RillfetchSQL"}};
};

void ExpectClean(const RunResult& result) {
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.standardError, "");
}

// Standard error must be exactly one line, prefixed with the program name.
void ExpectFailure(const RunResult& result, int exitCode, const std::string& description) {
    EXPECT_EQ(result.exitCode, exitCode);
    EXPECT_EQ(result.standardError, "RillfetchSQL: " + description + "\n");
}

// The same rows through every database path: date-times and numbers come out the same from
// SQLite's text and REAL columns as from PostgreSQL's timestamp and double precision ones.
class SqlExportPathTest : public rill::test::DbPathTest {
protected:
    rill::test::ProgramDir dir_{{"RillfetchSQL"}};
};

// 1024 has a site row and two values. 15033's block shows the no-data line in place of a site line
// and header.
TEST_P(SqlExportPathTest, TwoDsidsOneWithValuesOneWithout) {
    // The unqualified table names of the statement and the site query find the test's schema.
    dir_.WriteFile("Wellspan_setup.txt",
                   CreateDatabase(Fixtures({"wellspan_tables", "sql_export_rows"})) + "\r\n");
    // Both DSIDs travel in one argument, separated by a blank.
    const RunResult result =
        rill::test::RunProgram(dir_.Program("RillfetchSQL"), {"1024 15033; " + kByDsid});
    EXPECT_EQ(result.exitCode, 0) << result.standardError;
    EXPECT_EQ(result.standardError, "");
    EXPECT_EQ(
        dir_.ReadFile("RillfetchOutput.txt"),
        CrLfLines(Concat(kBlock1024,
                         {
                             ("SELECT date_time, value FROM rhour WHERE datatype_site_id=15033 "
                              "ORDER BY date_time;"),
                             "",
                             "15033 has no data.",
                             "END",
                             "THE_END",
                         })));
}

// Creates one instance per database path, named by DbPathName in test output.
INSTANTIATE_TEST_SUITE_P(Paths,
                         SqlExportPathTest,
                         rill::test::kEveryDbPath,
                         rill::test::DbPathName);

// The setup file is removed first, so a usage run that tried to read it would fail.
TEST_F(SqlExportRunTest, UsageRunWritesTheUsageTextAndShowsItOnTheTerminal) {
    fs::remove(dir_ / "Wellspan_setup.txt"); // a usage run never reads it
    const std::string statement = "SELECT * FROM rhour WHERE datatype_site_id=DSID AND date_time "
                                  "BETWEEN (Now()-0.25) AND Now() ORDER BY date_time";
    // One line embeds the program directory's default output path, so the expected text depends on
    // ProgramDirectory.
    const std::vector<std::string> usage = {
        "Gets data from Wellspan database via SQL command line.",
        "Requires Wellspan connection setup file: Wellspan_Setup.txt",
        "",
        "Command line in batch file or shortcut link:",
        "RillfetchSQL DSID; SQL Statement; Output Filename",
        "",
        "RillfetchSQL 1024; " + statement + "; MillraceHourly.txt",
        "",
        "For multi DSID retrievals:",
        "Rillfetch 1024 15033 16033; " + statement + "; MyOutfile.txt",
        "",
        "If no filename given the output will be in: " +
            (ProgramDirectory() / "RillfetchOutput.txt").string(),
        "",
        "If '<' or '>' in SQL statement then put QUOTES around the command line like:",
        "Rillfetch \"1024 15033 16033; " + statement + "; MyOutfile.txt\"",
        "",
        "and be sure data is in Wellspan for dates specified.",
    };
    // The terminal copy uses LF endings; the file copy uses CRLF and adds THE_END.
    std::string terminal;
    for (const auto& line : usage) {
        terminal += line + "\n";
    }
    // No argument, an empty argument and a blank argument all trim to the empty text and reach the
    // usage run.
    for (const auto& args : std::vector<std::vector<std::string>>{{}, {""}, {"  "}}) {
        const RunResult result = Run(args);
        ExpectClean(result);
        EXPECT_EQ(Output(), CrLfLines(Concat(usage, {"THE_END"})));
        EXPECT_EQ(result.standardOutput, terminal);
    }
    // Asked for help, the program shows the same text and writes no file.
    fs::remove(dir_ / "RillfetchOutput.txt");
    // The output file was removed just before, so Exists shows that help writes no file.
    for (const std::string help : {"--help", "-h"}) {
        const RunResult result = Run({help});
        ExpectClean(result);
        EXPECT_EQ(result.standardOutput, terminal);
        EXPECT_FALSE(dir_.Exists("RillfetchOutput.txt"));
    }
    // Version output likewise writes nothing to the output file.
    const RunResult version = Run({"--version"});
    ExpectClean(version);
    EXPECT_EQ(version.standardOutput, "RillfetchSQL 1.0.0\n");
    EXPECT_FALSE(dir_.Exists("RillfetchOutput.txt"));
}

// Every case ends with status 2 and leaves the database bytes unchanged. The directory still holds
// only its three starting entries, so no output file was created, even an empty one.
TEST_F(SqlExportRunTest, TextsRefusedBeforeAnyFileIsWritten) {
    struct Case {
        std::string argumentText;
        std::string description;
    };
    const std::vector<Case> cases = {
        {"1024 SELECT 1",
         "The argument text holds no \";\"; expected: RillfetchSQL DSID; SQL Statement; Output "
         "Filename"},
        {"1024; SELECT 1;", "The output file name after the second \";\" is empty"},
        {"1024; SELECT 1; no_such_folder/out.txt",
         "Cannot create output file no_such_folder/out.txt: No such file or directory"},
        {"1024; SELECT 1; /", "Cannot create output file /: Is a directory"},
        // The database the setup file names would be truncated by creating the output there.
        {"1024; SELECT 1; wellspan.db",
         "Cannot create output file " + (dir_ / "wellspan.db").string() +
             ": it is the database file that the run reads"},
    };
    // Read once and compared after each case. Opening the output on the database path would have
    // truncated it.
    const std::string database = rill::test::ReadWholeFile(Database());
    for (const auto& c : cases) {
        ExpectFailure(RunText(c.argumentText), 2, c.description);
        EXPECT_EQ(rill::test::ReadWholeFile(Database()), database);
        EXPECT_EQ(FilesOf(dir_.Path()),
                  (std::set<std::string>{"RillfetchSQL", "Wellspan_setup.txt", "wellspan.db"}))
            << c.argumentText;
    }
}

// A directory occupies the default output name. The usage run fails with status 2 and prints
// nothing to the terminal, so the usage text appears only once its file was created.
TEST_F(SqlExportRunTest, UsageRunWhoseFileCannotBeCreatedWritesNothing) {
    fs::create_directory(dir_ / "RillfetchOutput.txt");
    const RunResult result = Run({});
    ExpectFailure(result,
                  2,
                  "Cannot create output file " +
                      (ProgramDirectory() / "RillfetchOutput.txt").string() + ": Is a directory");
    EXPECT_EQ(result.standardOutput, "");
}

// /dev/full takes the file but refuses its bytes, so the closing steps cannot complete it.
TEST_F(SqlExportRunTest, OutputThatCannotBeCompletedEndsWithStatusTwo) {
    // Reused below as the follow-on part of a combined message.
    const std::string full = "Cannot write output file /dev/full: No space left on device";
    ExpectFailure(RunText("1024; " + kByDsid + "; /dev/full"), 2, full);
    fs::remove(dir_ / "Wellspan_setup.txt");
    // With the setup file also gone, its error leads and the write failure follows in "(then:
    // ...)". The status stays 2 because the output could not be completed.
    ExpectFailure(RunText("1024; " + kByDsid + "; /dev/full"),
                  2,
                  "Cannot open " + (ProgramDirectory() / "Wellspan_setup.txt").string() +
                      ": No such file or directory (then: " + full + ")");
}

TEST_F(SqlExportRunTest, DssNamesAreRefusedInAnyLetterCase) {
    fs::remove(dir_ / "Wellspan_setup.txt"); // reading it would fail the run
    // Each refusal ends with status 1 and still writes its message and THE_END into the named .dss
    // file.
    for (const std::string name : {"flow.dss", "FLOW.DSS", "Flow.Dss"}) {
        const RunResult result = RunText("1024; " + kByDsid + "; " + name);
        ExpectFailure(result, 1, "Hec-DSS files not supported.");
        EXPECT_EQ(Output(name), CrLfLines({"Hec-DSS files not supported.", "THE_END"})) << name;
    }
}

// The same message reaches standard error and the output file, followed by THE_END.
TEST_F(SqlExportRunTest, MissingSetupFileIsReportedInTheOutputFile) {
    fs::remove(dir_ / "Wellspan_setup.txt");
    const std::string message = "Cannot open " +
                                (ProgramDirectory() / "Wellspan_setup.txt").string() +
                                ": No such file or directory";
    ExpectFailure(RunText("1024; " + kByDsid), 1, message);
    EXPECT_EQ(Output(), CrLfLines({message, "THE_END"}));
}

// Every run starts in another working directory. The file is looked up in the program directory,
// and the absolute name used also lies there.
TEST_F(SqlExportRunTest, SegmentsAndOutputNamesPlaceTheSameFile) {
    fs::create_directory(dir_ / "sub");
    const fs::path absolute = dir_ / "absolute.txt";
    struct Case {
        std::string argumentText;
        std::string fileInProgramDirectory;
    };
    const std::vector<Case> cases = {
        {"1024; " + kByDsid, "RillfetchOutput.txt"},
        {"  1024  ;  " + kByDsid + "  ;  result.txt  ", "result.txt"},
        {"1024; " + kByDsid + "; fourth.txt; ignored; segments", "fourth.txt"},
        // Relative names are taken from the program directory, whatever the caller's.
        {"1024; " + kByDsid + "; sub/result.txt", "sub/result.txt"},
        {"1024; " + kByDsid + "; " + absolute.string(), "absolute.txt"},
    };
    rill::test::TempDir elsewhere;
    rill::test::RunOptions options;
    options.workingDirectory = elsewhere.Path();
    for (const auto& c : cases) {
        ExpectClean(Run({c.argumentText}, options));
        EXPECT_EQ(Output(c.fileInProgramDirectory), CrLfLines(Concat(kBlock1024, {"THE_END"})))
            << c.argumentText;
    }
}

// A relative Database= value resolves against the program directory, not the working one. Lines
// after the first are ignored.
TEST_F(SqlExportRunTest, RelativeDatabasePathIsFoundBesideTheProgram) {
    dir_.WriteFile("Wellspan_setup.txt", "Driver=SQLite3;Database=wellspan.db\r\nignored line\r\n");
    rill::test::TempDir elsewhere;
    rill::test::RunOptions options;
    options.workingDirectory = elsewhere.Path();
    ExpectClean(Run({"1024; " + kByDsid}, options));
    EXPECT_EQ(Output(), CrLfLines(Concat(kBlock1024, {"THE_END"})));
}

// With the leading quote, every double quote is stripped, so Site A becomes bare words and SQLite
// reports a syntax error. The echoed statement and blank line are still written before the error.
TEST_F(SqlExportRunTest, LeadingDoubleQuoteRemovesEveryDoubleQuote) {
    const std::string statement =
        R"(SELECT datatype_name AS "Kind" FROM rsite WHERE site_name = "Site A")";
    const RunResult stripped = RunText("\"0; " + statement + "; out.txt\"");
    const std::string syntaxError = "SQLite: cannot run query: near \"A\": syntax error";
    ExpectFailure(stripped, 1, syntaxError);
    EXPECT_EQ(Output("out.txt"),
              CrLfLines({"SELECT datatype_name AS Kind FROM rsite WHERE site_name = Site A;",
                         "",
                         syntaxError,
                         "THE_END"}));

    // Without a leading quote, the quotes stay. The item 0 yields an empty site line before the
    // header.
    const std::string kept =
        "SELECT datatype_name AS \"Kind\" FROM rsite WHERE site_name = 'Site A'";
    ExpectClean(RunText("0; " + kept + "; out.txt"));
    EXPECT_EQ(Output("out.txt"),
              CrLfLines({kept + ";", "", "", "Kind\t", "Flow\t", "END", "THE_END"}));
}

// An empty list writes no blocks, only THE_END. The session is still opened, as status 1 shows
// once the setup file is gone.
TEST_F(SqlExportRunTest, EmptyDsidListOpensTheSessionAndWritesOnlyTheEnd) {
    ExpectClean(RunText("; " + kByDsid));
    EXPECT_EQ(Output(), CrLfLines({"THE_END"}));

    fs::remove(dir_ / "Wellspan_setup.txt");
    EXPECT_EQ(RunText("; " + kByDsid).exitCode, 1);
}

// The two blanks give an empty item between 1024 and 15033. DSID becomes nothing, the site query
// fails, and the run stops, so 15033 never gets a block.
TEST_F(SqlExportRunTest, EmptyItemBetweenTwoBlanksFailsItsSiteQuery) {
    const std::string message = "SQLite: cannot run query: incomplete input";
    ExpectFailure(RunText("1024  15033; " + kByDsid), 1, message);
    EXPECT_EQ(Output(),
              CrLfLines(Concat(kBlock1024,
                               {
                                   "SELECT date_time, value FROM rhour WHERE datatype_site_id= "
                                   "ORDER BY date_time;",
                                   "",
                                   message,
                                   "THE_END",
                               })));
}

// 999 has no site row and gets "999 not found." and END; the run still goes on to 16033.
TEST_F(SqlExportRunTest, DsidWithoutSiteRowIsReportedAndTheRunGoesOn) {
    ExpectClean(RunText("1024 999 16033; " + kByDsid));
    EXPECT_EQ(
        Output(),
        CrLfLines(Concat(kBlock1024,
                         {
                             ("SELECT date_time, value FROM rhour WHERE datatype_site_id=999 ORDER "
                              "BY date_time;"),
                             "",
                             "999 not found.",
                             "END",
                             ("SELECT date_time, value FROM rhour WHERE datatype_site_id=16033 "
                              "ORDER BY date_time;"),
                             "",
                             "Temp;;Site C;16033",
                             "date_time\tvalue\t",
                             "11/13/2014\t-5.5 \t",
                             "END",
                             "THE_END",
                         })));
}

// Each failing statement stops the run with status 1. The next-to-last expected line is the
// message also expected on standard error.
TEST_F(SqlExportRunTest, StatementsThatFailKeepWhatWasWritten) {
    struct Case {
        std::string argumentText;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"1024; SELECT value FROM nowhere WHERE datatype_site_id=DSID",
         {"SELECT value FROM nowhere WHERE datatype_site_id=1024;",
          "",
          "SQLite: cannot run query: no such table: nowhere",
          "THE_END"}},
        // "=dsid" in another letter case stays, so the database sees an unknown column.
        {"IN (1024); SELECT value FROM rhour WHERE datatype_site_id=dsid",
         {"SELECT value FROM rhour WHERE datatype_site_id=dsid;",
          "",
          "SQLite: cannot run query: no such column: dsid",
          "THE_END"}},
        // The third row fails while it is fetched (rowid order needs no sorting, so rows come
        // one at a time); the rows before it stay.
        {"0; SELECT value, CASE WHEN value < 0 THEN abs(-9223372036854775807 - 1) ELSE 1 END AS c "
         "FROM rhour ORDER BY rowid",
         {("SELECT value, CASE WHEN value < 0 THEN abs(-9223372036854775807 - 1) ELSE 1 END AS c "
           "FROM rhour ORDER BY rowid;"),
          "",
          "",
          "value\tc\t",
          " 12.5 \t 1 \t",
          " 12.75 \t 1 \t",
          "SQLite: query failed: integer overflow",
          "THE_END"}},
    };
    for (const auto& c : cases) {
        const RunResult result = RunText(c.argumentText);
        // Index size - 2 picks the error line just before THE_END.
        ExpectFailure(result, 1, c.expected[c.expected.size() - 2]);
        EXPECT_EQ(Output(), CrLfLines(c.expected)) << c.argumentText;
    }
}

// The session is read-only, so DELETE is refused and the database file's bytes are compared to
// show no change.
TEST_F(SqlExportRunTest, StatementThatWritesIsRefusedAndTheDatabaseStaysUnchanged) {
    const std::string before = rill::test::ReadWholeFile(Database());
    const std::string message =
        "SQLite: the session is read-only; statements that change the database are refused";
    ExpectFailure(RunText("1024; DELETE FROM rhour WHERE datatype_site_id=DSID"), 1, message);
    EXPECT_EQ(
        Output(),
        CrLfLines({"DELETE FROM rhour WHERE datatype_site_id=1024;", "", message, "THE_END"}));
    EXPECT_EQ(rill::test::ReadWholeFile(Database()), before);
}

// Cell text by kind: text as is, numbers padded with blanks (negatives without a leading one),
// dates as M/D/YYYY h:mm:ss AM/PM, booleans as True/False, blobs as hex and NULL as Null. An empty
// text cell stays empty.
TEST_F(SqlExportRunTest, CellTextOfEveryKindAndOfNull) {
    ExpectClean(RunText("0; SELECT t, i, r, d, b, x FROM kinds ORDER BY id"));
    EXPECT_EQ(Output(),
              CrLfLines({
                  "SELECT t, i, r, d, b, x FROM kinds ORDER BY id;",
                  "",
                  "",
                  "t\ti\tr\td\tb\tx\t",
                  "text\t 42 \t 0.1 \t11/13/2014 4:30:05 PM\tTrue\t0AFF\t",
                  "Null\tNull\tNull\tNull\tNull\tNull\t",
                  "\t-3 \t 1E+15 \t6:30:00 AM\tFalse\t\t",
                  "END",
                  "THE_END",
              }));
}

// "=DSID" becomes " IN (99,98)", so the item ends up as " IN (99,98)" with a leading blank. The
// no-data line starts with that blank.
TEST_F(SqlExportRunTest, ColumnsWithoutRowsWriteTheNoDataLine) {
    struct Case {
        std::string argumentText;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"1024; SELECT value FROM rhour WHERE datatype_site_id=DSID AND value > 100",
         {"SELECT value FROM rhour WHERE datatype_site_id=1024 AND value > 100;",
          "",
          "1024 has no data.",
          "END",
          "THE_END"}},
        {"0; SELECT value FROM rhour WHERE value > 100",
         {"SELECT value FROM rhour WHERE value > 100;", "", "0 has no data.", "END", "THE_END"}},
        {"IN (99,98); SELECT value FROM rhour WHERE datatype_site_id=DSID",
         {"SELECT value FROM rhour WHERE datatype_site_id IN (99,98);",
          "",
          " IN (99,98) has no data.",
          "END",
          "THE_END"}},
    };
    for (const auto& c : cases) {
        ExpectClean(RunText(c.argumentText));
        EXPECT_EQ(Output(), CrLfLines(c.expected)) << c.argumentText;
    }
}

// Both "=DSID" and "= DSID" are replaced, equals sign included, by the blank-led list item.
TEST_F(SqlExportRunTest, ListItemReplacesEqualsDsidInBothSpellings) {
    ExpectClean(RunText("IN (1024,16033); SELECT datatype_site_id, value FROM rhour WHERE "
                        "datatype_site_id=DSID AND datatype_site_id= DSID ORDER BY date_time"));
    EXPECT_EQ(Output(),
              CrLfLines({
                  ("SELECT datatype_site_id, value FROM rhour WHERE datatype_site_id IN "
                   "(1024,16033) AND datatype_site_id IN (1024,16033) ORDER BY date_time;"),
                  "",
                  "",
                  "datatype_site_id\tvalue\t",
                  " 16033 \t-5.5 \t",
                  " 1024 \t 12.5 \t",
                  " 1024 \t 12.75 \t",
                  "END",
                  "THE_END",
              }));
}

// DSID is replaced as plain text wherever it appears, even inside a string literal and a longer
// word.
TEST_F(SqlExportRunTest, DsidInsideALongerWordIsReplaced) {
    ExpectClean(RunText("1024; SELECT 'DSID_OLD' AS label, value FROM rhour WHERE "
                        "datatype_site_id=DSID ORDER BY date_time"));
    EXPECT_EQ(Output(),
              CrLfLines({
                  ("SELECT '1024_OLD' AS label, value FROM rhour WHERE datatype_site_id=1024 "
                   "ORDER BY date_time;"),
                  "",
                  "Flow;cfs;Site A;1024",
                  "label\tvalue\t",
                  "1024_OLD\t 12.5 \t",
                  "1024_OLD\t 12.75 \t",
                  "END",
                  "THE_END",
              }));
}

} // namespace
} // namespace rill::sqlexport
