// RillfetchNOW run from a temporary program directory: the usage run, the order of a run and
// what callers see when it fails.
#include <chrono>
#include <csignal>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "db_paths.hpp"
#include "program_runner.hpp"

namespace rill {
namespace {

using test::CrLfLines;
using test::ProgramDir;
using test::RunOptions;
using test::RunProgram;

// The program's file name inside the temporary program directory; every error line on standard
// error starts with this name followed by ": ".
constexpr const char* kProgram = "RillfetchNOW";
// The fake clock for every Run, 2009-01-06 14:15:00. It gives the header "Tuesday, Jan 06, 2009
// 02:15PM", and with the offsets -1 and 2 it gives the range Jan-05-2009 to Jan-08-2009.
constexpr const char* kRunTime = "2009-01-06 14:15:00";

// The Wellspan tables with the next run time and the footer.
std::string BookkeepingOnly() {
    // The table script must come first, because the bookkeeping script inserts rows into those
    // tables.
    return test::FixtureSql("wellspan_tables") + test::FixtureSql("bookkeeping");
}

// Each test gets a fresh program directory holding a copy of the program, so files from one test
// never reach another.
class WindowExportRunTest : public ::testing::Test {
protected:
    WindowExportRunTest() : dir_({kProgram}) {}

    // Builds w.db from the SQL, then writes the setup file. Its one CRLF-ended line is a
    // connection string naming the SQLite3 driver and the database's absolute path.
    void UseDatabase(const std::string& sql) {
        test::CreateSqliteDatabase(dir_ / "w.db", sql);
        dir_.WriteFile("Wellspan_setup.txt",
                       "Driver=SQLite3;Database=" + (dir_ / "w.db").string() + "\r\n");
    }

    // Every run here uses kRunTime, so header dates and times are fixed. Arguments are passed as
    // argv items exactly as given.
    test::RunResult Run(const std::vector<std::string>& args) {
        RunOptions options;
        options.fakeTime = kRunTime;
        return RunProgram(dir_.Program(kProgram), args, options);
    }

    // The default output file, read from the program directory.
    std::string Output() const { return dir_.ReadFile("RillfetchOutput.txt"); }

    ProgramDir dir_;
};

// The expected usage text. defaultOutput is the absolute path of the default output file, which
// the text names twice. The final "THE_END" marker appears in the file and in the usage run's
// standard output, but not in the --help text.
std::vector<std::string> UsageLines(const std::string& defaultOutput) {
    return {"Gets data from Wellspan database via command line.",
            "Requires Wellspan connection setup file: Wellspan_Setup.txt",
            "Ftp requires Plotwren autoweb setup file: Plotwren_autoweb.txt",
            "The sdate and edate are set relative to today's date by -1, 2",
            "",
            "Command line in batch file or shortcut link:",
            "Rillfetch rhour, 1024, -1, 2, myfile.txt, SiFujwazxm",
            "",
            "SiFujwazxm optional to send to web",
            "",
            "For multi retrievals:",
            "Rillfetch runit, 1024 15033 16033 17033, -1, 3, myfile.dss",
            "",
            "If no filename given the output will be in: " + defaultOutput,
            "",
            "If filename has '.dss' then output will be in HEC-DSS format.",
            "HEC-DSS errors will be in: " + defaultOutput,
            "and be sure data is in Wellspan for dates specified.",
            "THE_END"};
}

// Asked for help or the version, the program answers on standard output and writes no file.
TEST_F(WindowExportRunTest, HelpAndVersionWriteNoFile) {
    // The expected help output joins the usage lines with plain "\n" rather than CRLF and drops
    // the end marker.
    std::string usage;
    for (const auto& line : UsageLines((dir_ / "RillfetchOutput.txt").string())) {
        if (line != "THE_END") {
            usage += line + "\n";
        }
    }
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"--help", usage}, {"-h", usage}, {"--version", "RillfetchNOW 1.0.0\n"}};
    // Each case runs in the same directory. Checking that the file is absent after every case
    // shows that none of the three arguments creates it.
    for (const auto& [argument, shown] : cases) {
        SCOPED_TRACE(argument);
        const auto result = Run({argument});
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_EQ(result.standardOutput, shown);
        EXPECT_EQ(result.standardError, "");
        EXPECT_FALSE(dir_.Exists("RillfetchOutput.txt"));
    }
}

// No UseDatabase call, so there is no setup file; exit 0 shows the usage run never reads it.
TEST_F(WindowExportRunTest, UsageRunNeedsNoSetupFileAndShowsTheText) {
    const auto result = Run({});
    const std::string defaultOutput = (dir_ / "RillfetchOutput.txt").string();
    EXPECT_EQ(result.exitCode, 0);
    // The file gets the usage text as CRLF lines, end marker included.
    EXPECT_EQ(Output(), CrLfLines(UsageLines(defaultOutput)));
    // Without a desktop the text is shown on the terminal instead of in a viewer.
    std::string shown;
    for (const auto& line : UsageLines(defaultOutput)) {
        shown += line + "\n";
    }
    EXPECT_EQ(result.standardOutput, shown);
    EXPECT_EQ(result.standardError, "");
}

// The header and footer of a run without DSIDs; an offset with a typo is read as before, and
// standard error names what was passed over.
TEST_F(WindowExportRunTest, HeaderAndFooterOfAnExportRun) {
    struct Case {
        std::string arguments;
        std::string standardError;
    };
    // The whole command is one argv string that the program splits at commas; the empty second
    // field means no DSIDs. The second case's "-1x" must give the same report as "-1", plus one
    // warning line.
    const std::vector<Case> cases = {
        {"rhour, , -1, 2", ""},
        {"rhour, , -1x, 2",
         R"(RillfetchNOW: warning: sdate "-1x" is read as -1: "x" after the number is ignored)"
         "\n"},
    };
    UseDatabase(BookkeepingOnly());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        const auto result = Run({c.arguments});
        EXPECT_EQ(result.exitCode, 0) << result.standardError;
        // "Next run at: 03:00PM" and the footer "Data are provisional." come from the bookkeeping
        // rows. The range is Jan 06 minus 1 to Jan 06 plus 2.
        EXPECT_EQ(Output(),
                  CrLfLines({"AUTOMATED UPDATE: Tuesday, Jan 06, 2009 02:15PM",
                             "Next run at: 03:00PM",
                             "",
                             "Jan-05-2009 to Jan-08-2009",
                             "",
                             "Data are provisional.",
                             "THE_END"}));
        EXPECT_EQ(result.standardError, c.standardError);
    }
}

// With an empty rupdate table, the next-run time prints as dashes and no footer line is written;
// the end marker still is. Offsets 0 and 0 put both ends of the range on Jan 06.
TEST_F(WindowExportRunTest, NoBookkeepingRowsGiveDashesAndNoFooter) {
    UseDatabase(
        R"sql(CREATE TABLE rupdate (datatype_site_id INTEGER, value DATETIME, site_name TEXT);)sql");
    const auto result = Run({"rhour, , 0, 0"});
    EXPECT_EQ(result.exitCode, 0) << result.standardError;
    EXPECT_EQ(Output(),
              CrLfLines({"AUTOMATED UPDATE: Tuesday, Jan 06, 2009 02:15PM",
                         "Next run at: ----",
                         "",
                         "Jan-06-2009 to Jan-06-2009",
                         "",
                         "THE_END"}));
}

// A closing step that fails (here the footer's query: the footer row does not fit an integer)
// ends the run at once; the file keeps what was written, then the reason that sent the run to
// its closing steps and the closing step's own, without the end marker.
TEST_F(WindowExportRunTest, AFailedClosingStepLeavesItsReasonsInTheFile) {
    // rupdate becomes a view over rupdate_rows. For the footer row (id 0), site_name is
    // abs(-9223372036854775808), the smallest 64-bit integer. SQLite raises "integer overflow" for
    // that only when the footer row is read. The next-run row (-1) still reads normally, so the
    // header is complete. The rsite row gives DSID 1024 for the second case.
    const std::string failingFooter = R"sql(
        DROP TABLE rupdate;
        CREATE TABLE rupdate_rows (datatype_site_id INTEGER, value DATETIME, site_name TEXT);
        INSERT INTO rupdate_rows VALUES (-1, '2009-01-06 15:00:00', NULL);
        INSERT INTO rupdate_rows VALUES (0, NULL, 'Data are provisional.');
        INSERT INTO rsite VALUES (1024, 'Site A', 'Flow', 'cfs', 19, 'ID', NULL);
        CREATE VIEW rupdate AS SELECT datatype_site_id, value,
            CASE WHEN datatype_site_id = 0 THEN abs(-9223372036854775807 - 1) ELSE site_name END
            AS site_name FROM rupdate_rows;
    )sql";
    UseDatabase(test::FixtureSql("wellspan_tables") + failingFooter);
    // The lines already written when the footer step fails, so they must stay in the file.
    const std::vector<std::string> header = {"AUTOMATED UPDATE: Tuesday, Jan 06, 2009 02:15PM",
                                             "Next run at: 03:00PM",
                                             "",
                                             "Jan-05-2009 to Jan-08-2009",
                                             ""};
    const std::string footerError = "SQLite: query failed: integer overflow";
    const std::string mainError = "SQLite: cannot run query: no such table: nosuch";
    // The first case fails only in the footer. The second fails first in the main query on the
    // table "nosuch", then again in the footer. The file lists the reasons in that order, and
    // standard error puts the later one inside "(then: ...)".
    const struct {
        const char* arguments;
        std::vector<std::string> reasons;
        std::string standardError;
    } cases[] = {
        {"rhour, , -1, 2", {footerError}, footerError},
        {"nosuch, 1024, -1, 2",
         {mainError, footerError},
         mainError + " (then: " + footerError + ")"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        const auto result = Run({c.arguments});
        // Exit code 2 marks a failed run throughout these tests.
        EXPECT_EQ(result.exitCode, 2);
        std::vector<std::string> lines = header;
        // Expected file: header, then the reasons, with no "THE_END" after them.
        lines.insert(lines.end(), c.reasons.begin(), c.reasons.end());
        EXPECT_EQ(Output(), CrLfLines(lines));
        EXPECT_EQ(result.standardError, "RillfetchNOW: " + c.standardError + "\n");
    }
}

// Failures before the output file exists leave an earlier file untouched and write nothing.
TEST_F(WindowExportRunTest, FailuresBeforeTheOutputFileExistWriteNothing) {
    // Missing leaves no setup file, File writes setupFile, and Folder puts a directory where the
    // setup file should be.
    enum class Setup { Missing, File, Folder };
    struct Case {
        std::string name;
        Setup setup;
        std::string setupFile;
        std::vector<std::string> args;
        std::string errorFragment;
    };
    // The database is made once here; each case writes its own setup file, possibly pointing
    // elsewhere.
    const std::string db = (dir_ / "w.db").string();
    test::CreateSqliteDatabase(db, BookkeepingOnly());
    dir_.WriteFile("plain.txt", "this is not a database, just text\n");
    // Every case must fail before the output file is opened. "empty first line" shows that only
    // the first line is read as the connection string, so the driver lookup fails with ODBC state
    // IM002. The binary case passes an explicit length so its embedded NUL bytes are kept. "too
    // few arguments" passes three argv items. An explicit empty fifth argument is refused, not
    // replaced by the default name.
    const std::vector<Case> cases = {
        {"missing setup file",
         Setup::Missing,
         "",
         {"rhour,", "1024,", "-1,", "2"},
         "Wellspan_setup.txt"},
        {"empty setup file", Setup::File, "", {"rhour,", "1024,", "-1,", "2"}, "is empty"},
        {"unreadable setup file",
         Setup::Folder,
         "",
         {"rhour,", "1024,", "-1,", "2"},
         "Is a directory"},
        {"binary setup file",
         Setup::File,
         std::string("SQLite format 3\0\x10\0", 18),
         {"rhour,", "1024,", "-1,", "2"},
         "not a text file"},
        {"empty first line",
         Setup::File,
         "\r\nDriver=SQLite3;Database=" + db,
         {"rhour,", "1024,", "-1,", "2"},
         "IM002"},
        {"missing database",
         Setup::File,
         "Driver=SQLite3;Database=" + (dir_ / "nope.db").string(),
         {"rhour,", "1024,", "-1,", "2"},
         "unable to open"},
        {"not a database",
         Setup::File,
         "Driver=SQLite3;Database=" + (dir_ / "plain.txt").string(),
         {"rhour,", "1024,", "-1,", "2"},
         "not a database"},
        {"OLE DB string",
         Setup::File,
         "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=C:\\w.mdb",
         {"rhour,", "1024,", "-1,", "2"},
         "ODBC connection string"},
        {"too few arguments",
         Setup::File,
         "Driver=SQLite3;Database=" + db,
         {"rhour,", "1024,", "-1"},
         "Too few arguments"},
        {"empty fifth argument",
         Setup::File,
         "Driver=SQLite3;Database=" + db,
         {"rhour,", "1024,", "-1,", "2,", ""},
         "Cannot create output file"},
        {"missing output directory",
         Setup::File,
         "Driver=SQLite3;Database=" + db,
         {"rhour,", "1024,", "-1,", "2,", "/nonexistent-dir/out.txt"},
         "No such file or directory"},
        {"unreachable PostgreSQL",
         Setup::File,
         "Driver={PostgreSQL Unicode};Servername=127.0.0.1;Port=1;Database=x;Username=x;Password=x",
         {"rhour,", "1024,", "-1,", "2"},
         "127.0.0.1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // remove_all, since the previous case may have left a directory of that name.
        std::filesystem::remove_all(dir_ / "Wellspan_setup.txt");
        if (c.setup == Setup::Folder) {
            // A folder of that name cannot be read as a file, even by root.
            std::filesystem::create_directory(dir_ / "Wellspan_setup.txt");
        } else if (c.setup == Setup::File) {
            dir_.WriteFile("Wellspan_setup.txt", c.setupFile);
        }
        // Rewritten before each case, so each case separately proves the earlier report survives
        // byte for byte.
        dir_.WriteFile("RillfetchOutput.txt", "earlier report\r\n");
        const auto result = Run(c.args);
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_EQ(Output(), "earlier report\r\n");
        EXPECT_TRUE(result.standardError.starts_with("RillfetchNOW: ")) << result.standardError;
        EXPECT_NE(result.standardError.find(c.errorFragment), std::string::npos)
            << result.standardError;
        // Exactly one newline: each failure is reported as one line.
        EXPECT_EQ(std::count(result.standardError.begin(), result.standardError.end(), '\n'), 1)
            << result.standardError;
    }
}

// The database file stays as it is whatever spelling of it the output name uses.
TEST_F(WindowExportRunTest, OutputNamingTheDatabaseIsRefused) {
    UseDatabase(BookkeepingOnly());
    // Snapshot of the database bytes, to compare after each refused run.
    const std::string database = dir_.ReadFile("w.db");
    // dir/./w.db is a second spelling of the same file that a plain string comparison with
    // dir/w.db would miss.
    const std::string dotted = (dir_ / "." / "w.db").string();
    // The relative name "w.db" shows up in the message as its full path in the program directory.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"w.db", (dir_ / "w.db").string()}, {dotted, dotted}};
    for (const auto& [name, outputPath] : cases) {
        SCOPED_TRACE(name);
        const auto result = Run({"rhour, , -1, 2, " + name});
        EXPECT_EQ(result.exitCode, 2);
        // Plain comparison through EXPECT_TRUE, so a mismatch prints the short message, not the
        // binary database.
        EXPECT_TRUE(dir_.ReadFile("w.db") == database) << "the database file was changed";
        EXPECT_EQ(result.standardError,
                  "RillfetchNOW: Cannot create output file " + outputPath +
                      ": it is the database file that the run reads\n");
    }
}

// A next-run value that is no date-time fails the run before the report file exists.
TEST_F(WindowExportRunTest, UnreadableNextRunTimeFailsBeforeTheFileExists) {
    // A NULL, a text that is no date-time, and a real number far outside the years 100 to 9999.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"NULL", "Null"},
        {"'next Tuesday'", "not a date-time"},
        {"1e20", "outside the years 100 to 9999"},
    };
    for (const auto& [value, errorFragment] : cases) {
        SCOPED_TRACE(value);
        // Each case starts from a new database holding only its own next-run row.
        std::filesystem::remove(dir_ / "w.db");
        // The value column has no declared type, so SQLite stores each literal as given: NULL,
        // text or real.
        UseDatabase("CREATE TABLE rupdate (datatype_site_id INTEGER, value, site_name TEXT);"
                    "INSERT INTO rupdate VALUES (-1, " +
                    value + ", NULL);");
        dir_.WriteFile("RillfetchOutput.txt", "earlier report\r\n");
        const auto result = Run({"rhour, , -1, 2"});
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_EQ(Output(), "earlier report\r\n");
        EXPECT_NE(result.standardError.find(errorFragment), std::string::npos)
            << result.standardError;
    }
}

TEST_F(WindowExportRunTest, FullDiskIsReportedNotASilentlyShortFile) {
    UseDatabase(BookkeepingOnly());
    // /dev/full is a Linux device on which every write fails with "No space left on device". The
    // run must exit 2 with that text, not report success.
    const auto result = Run({"rhour, , -1, 2, /dev/full"});
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_NE(result.standardError.find("No space left on device"), std::string::npos)
        << result.standardError;
}

// Runs that write the default output file at the same time: DSIDs 100000 and on, ten hourly
// rows each in an unindexed table, so that a long run takes a while.
class ConcurrentRunsTest : public WindowExportRunTest {
protected:
    // The first recursive query adds rsite rows for DSIDs 100000 to 100000+count-1. The second
    // adds count*10 rhour rows, where i/10 picks the series and i%10 the hour. For example, i=23
    // gives DSID 100002 at 2009-01-05 03:00 with value 23.
    void UseManySeries(int count) {
        UseDatabase(BookkeepingOnly() +
                    "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i+1 FROM n "
                    "WHERE i<" +
                    std::to_string(count - 1) +
                    ") INSERT INTO rsite SELECT 100000+i, 'Site '||i, 'Flow', 'cfs', 12, 'UT', "
                    "NULL FROM n; WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i+1 FROM n "
                    "WHERE i<" +
                    std::to_string(count * 10 - 1) +
                    ") INSERT INTO rhour SELECT 100000+i/10, datetime('2009-01-05 00:00:00', "
                    "'+'||(i%10)||' hours'), i FROM n;");
        // One command naming every series: "rhour, 100000 100001 … , -5, 3", with spaces between
        // DSIDs inside the second field.
        longCommand_ = "rhour, ";
        for (int i = 0; i < count; ++i) {
            longCommand_ += std::to_string(100000 + i) + " ";
        }
        longCommand_ += ", -5, 3";
    }

    // Runs that are killed see the real clock: faketime runs the program in a child process
    // of its own, which a kill of faketime would leave running.
    test::RunningProgram StartLongRun(bool fakeTime) {
        RunOptions options;
        if (fakeTime) {
            options.fakeTime = kRunTime;
        }
        return test::RunningProgram(dir_.Program(kProgram), {longCommand_}, options);
    }

    // No fake time, so the program runs directly and the clock matches the one by which its
    // temporary file's age is judged.
    test::RunResult RunOnTheRealClock(const std::string& commandText) {
        return RunProgram(dir_.Program(kProgram), {commandText});
    }

    // Files in the program directory besides the program, its setup and database files.
    std::vector<std::string> Leftovers() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir_.Path())) {
            const std::string name = entry.path().filename().string();
            if (name != kProgram && name != "Wellspan_setup.txt" && name != "w.db" &&
                name != "RillfetchOutput.txt") {
                names.push_back(name);
            }
        }
        return names;
    }

    std::string longCommand_;
};

std::size_t Count(const std::string& text, const std::string& piece) {
    std::size_t count = 0;
    // The search restarts one character after each hit, so overlapping matches count: "aa" occurs
    // twice in "aaa".
    for (auto at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) {
        ++count;
    }
    return count;
}

// A long and a short run into the same default file, the short one started while the long one
// writes: each leaves a whole report, and the one that finishes last is the file.
TEST_F(ConcurrentRunsTest, OverlappingRunsEachLeaveAWholeFile) {
    UseManySeries(1000);
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        test::RunningProgram longRun = StartLongRun(true);
        // A 100 ms pause so the short run most likely starts while the long one is still writing;
        // the timing is not guaranteed.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const auto shortRun = Run({"rhour, 100007, -1, 0"});
        EXPECT_EQ(shortRun.exitCode, 0) << shortRun.standardError;
        const std::string afterShort = Output();
        // Right after the short run, the file must be one whole report, with exactly one header
        // and one end marker, not a mix of both runs.
        EXPECT_EQ(Count(afterShort, "AUTOMATED UPDATE"), 1U);
        EXPECT_EQ(Count(afterShort, "THE_END"), 1U);
        const auto longResult = longRun.Wait();
        EXPECT_EQ(longResult.exitCode, 0) << longResult.standardError;
        // The long run ends last, so its report must be the final file: 1000 series lines and the
        // end marker last.
        const std::string file = Output();
        EXPECT_EQ(Count(file, "AUTOMATED UPDATE"), 1U);
        EXPECT_EQ(Count(file, "THE_END"), 1U);
        EXPECT_TRUE(file.ends_with("THE_END\r\n"));
        EXPECT_EQ(Count(file, "FLOW; Site "), 1000U) << "the long report, whole";
        // Two finished runs must leave no temporary files behind.
        EXPECT_EQ(Leftovers(), std::vector<std::string>{});
    }
}

// A run killed while it writes leaves the earlier file and its own temporary file, which a
// later run removes once it is more than a day old.
TEST_F(ConcurrentRunsTest, AKilledRunLeavesTheEarlierFile) {
    // 3000 series make the long run last well past the 300 ms pause before the kill.
    UseManySeries(3000);
    // Writes the earlier report on the real clock, like the runs that follow.
    ASSERT_EQ(RunOnTheRealClock("rhour, 100007, -1, 0").exitCode, 0);
    const std::string earlier = Output();
    {
        // Scoped so the killed run's handle is gone before the directory is checked.
        test::RunningProgram longRun = StartLongRun(false);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        longRun.Kill();
        // 128 + SIGKILL is how a killed run reports; exit 0 would mean it finished before the
        // kill.
        EXPECT_EQ(longRun.Wait().exitCode, 128 + SIGKILL) << "the run ended before the kill";
    }
    // The killed run never replaced the report, so the earlier file is intact.
    EXPECT_EQ(Output(), earlier);
    const std::vector<std::string> left = Leftovers();
    ASSERT_EQ(left.size(), 1U);
    // The leftover temporary file has a hidden name built from the output name: a leading dot,
    // then "RillfetchOutput.txt.".
    EXPECT_TRUE(left.front().starts_with(".RillfetchOutput.txt.")) << left.front();

    ASSERT_EQ(RunOnTheRealClock("rhour, 100008, -1, 0").exitCode, 0);
    // A temporary file younger than a day survives a later run.
    EXPECT_EQ(Leftovers(), left) << "a fresh temporary file stays";
    // Backdated by 25 hours, past the one-day age.
    std::filesystem::last_write_time(dir_ / left.front(),
                                     std::filesystem::file_time_type::clock::now() -
                                         std::chrono::hours(25));
    ASSERT_EQ(RunOnTheRealClock("rhour, 100009, -1, 0").exitCode, 0);
    EXPECT_EQ(Leftovers(), std::vector<std::string>{});
    // The sweeping run still writes its own report, here for DSID 100009.
    EXPECT_NE(Output().find("100009"), std::string::npos);
}

} // namespace
} // namespace rill
