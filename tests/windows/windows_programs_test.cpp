// The Windows programs, run under Wine beside the Linux programs of this build on the same
// input: the files they write must be the same bytes. The Windows programs reach SQLite through
// the SQLite ODBC driver, so the Linux side runs through that driver too.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ftp_test_server.hpp"
#include "program_runner.hpp"

namespace rill {
namespace {

namespace fs = std::filesystem;

using test::Replaced;

const std::vector<std::string> kWine = {RILLFETCH_WINE_RUNNER};
const fs::path kWindowsPrograms = RILLFETCH_WINDOWS_PROGRAMS;
constexpr const char* kFakeTime = "2026-12-12 08:00:00";

// The command text as the words a scheduled task's command line holds: Windows gives the
// programs that line as it stands, so a word passed whole would reach them in quotes.
std::vector<std::string> Words(const std::string& commandText) {
    std::vector<std::string> words;
    std::size_t start = 0;
    while (start < commandText.size()) {
        const auto end = std::min(commandText.find(' ', start), commandText.size());
        if (end > start) {
            words.push_back(commandText.substr(start, end - start));
        }
        start = end + 1;
    }
    return words;
}

// Equal bytes, or where they first differ (the files can be long).
::testing::AssertionResult SameBytes(const std::string& windows, const std::string& linux) {
    if (windows == linux) {
        return ::testing::AssertionSuccess();
    }
    std::size_t at = 0;
    while (at < windows.size() && at < linux.size() && windows[at] == linux[at]) {
        ++at;
    }
    const std::size_t from = at < 40 ? 0 : at - 40;
    return ::testing::AssertionFailure()
           << windows.size() << " bytes on Windows, " << linux.size() << " on Linux; first "
           << "difference at byte " << at << "\nWindows: " << windows.substr(from, 80)
           << "\nLinux:   " << linux.substr(from, 80);
}

// One program directory for each build, each with the demo database's setup file.
class WindowsProgramsTest : public ::testing::Test {
protected:
    // Wine's server starts on the real clock and stays for the runs under the faked one.
    static void SetUpTestSuite() {
        const test::RunResult started = test::RunProgram(kWine.front(), {"--keep-server", "60"});
        ASSERT_EQ(started.exitCode, 0) << started.standardError;
    }

    WindowsProgramsTest()
        : linux_({"RillfetchNOW", "RillfetchSQL"}),
          windows_({"RillfetchNOW.exe", "RillfetchSQL.exe"}, kWindowsPrograms) {
        // The demo database, its times counted from the faked clock's time instead of the
        // real one, and a series whose names are not ASCII.
        const std::string demo = Replaced(test::ReadWholeFile(RILLFETCH_DEMO_DATABASE_SQL),
                                          "'now', 'localtime'",
                                          std::string("'") + kFakeTime + "'");
        test::CreateSqliteDatabase(data_ / "wellspan.db", demo + R"sql(
            INSERT INTO rsite VALUES (7001, 'Rivière Sainte-Anne', 'Débit', 'm³/s', 5, 'QC', NULL);
            INSERT INTO rhour VALUES (7001, '2026-12-12 01:00:00', 12.5),
                                     (7001, '2026-12-12 02:00:00', 13.25);
        )sql");
        const std::string database = (data_ / "wellspan.db").string();
        linux_.WriteFile("Wellspan_setup.txt",
                         "Driver=" RILLFETCH_SQLITE_ODBC_DRIVER ";Database=" + database + "\r\n");
        windows_.WriteFile("Wellspan_setup.txt", "Driver=SQLite3;Database=" + database + "\r\n");
    }

    static test::RunOptions Options(bool onWindows) {
        test::RunOptions options;
        options.fakeTime = kFakeTime;
        options.frozenClock = true;
        if (onWindows) {
            options.launcher = kWine;
        }
        return options;
    }

    test::RunResult RunLinux(const std::string& program, const std::string& commandText) {
        return test::RunProgram(linux_.Program(program), Words(commandText), Options(false));
    }

    test::RunResult RunWindows(const std::string& program, const std::string& commandText) {
        return test::RunProgram(
            windows_.Program(program + ".exe"), Words(commandText), Options(true));
    }

    // A file of the Windows run with its program directory written as the Linux run's.
    std::string WindowsFileAsOnLinux(const std::string& name) const {
        const std::string text = windows_.ReadFile(name);
        const std::string windowsDirectory = "Z:" + Replaced(windows_.Path().string(), "/", "\\");
        return Replaced(Replaced(text, windowsDirectory + "\\", linux_.Path().string() + "/"),
                        windowsDirectory,
                        linux_.Path().string());
    }

    test::TempDir data_;
    test::ProgramDir linux_;
    test::ProgramDir windows_;
};

TEST_F(WindowsProgramsTest, FilesAreTheSameBytesAsOnLinux) {
    struct Case {
        std::string program;
        std::string commandText;
        std::vector<std::string> files; // compared byte for byte
        int exitCode = 0;
    };
    const std::vector<Case> cases = {
        {"RillfetchNOW", "", {"RillfetchOutput.txt"}},
        {"RillfetchNOW", "rhour, 1024 15033 16033, -1, 2", {"RillfetchOutput.txt"}},
        {"RillfetchNOW", "rhour, 1024 7001, -3, 1, débit à jour.txt", {"débit à jour.txt"}},
        {"RillfetchNOW", "rhour, 1024 15033, -1, 3, Runs.DSS", {"RillfetchOutput.txt", "Runs.DSS"}},
        {"RillfetchSQL",
         "1024 7001 99; SELECT s.*, h.value, 1.5, NULL FROM rsite s JOIN rhour h ON "
         "h.datatype_site_id = s.datatype_site_id WHERE s.datatype_site_id = DSID; export.txt",
         {"export.txt"}},
        {"RillfetchSQL", "1024; SELECT nothing FROM nowhere; failed.txt", {"failed.txt"}, 1},
        {"RillfetchSQL", "", {"RillfetchOutput.txt"}},
        // A text longer than the pieces it is read in, of characters that take two and three
        // bytes in UTF-8. (Not beyond U+FFFF: the SQLite ODBC driver's wide text has no
        // surrogate pairs, so those would test the driver.)
        {"RillfetchSQL",
         "1024; SELECT 'a' || replace(hex(zeroblob(30000)), '00', 'é€') AS long_text; long.txt",
         {"long.txt"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program + " " + c.commandText);
        const test::RunResult onLinux = RunLinux(c.program, c.commandText);
        const test::RunResult onWindows = RunWindows(c.program, c.commandText);
        EXPECT_EQ(onLinux.exitCode, c.exitCode) << onLinux.standardError;
        EXPECT_EQ(onWindows.exitCode, c.exitCode) << onWindows.standardError;
        for (const std::string& name : c.files) {
            ASSERT_TRUE(windows_.Exists(name)) << name;
            EXPECT_TRUE(SameBytes(WindowsFileAsOnLinux(name), linux_.ReadFile(name))) << name;
        }
    }
}

// A program directory whose name is not ASCII: the program finds its setup file there and
// writes its default output file beside itself.
TEST_F(WindowsProgramsTest, TheProgramDirectoryMayHaveAnyName) {
    const fs::path folder = windows_.Path() / "Crue d’été";
    fs::create_directory(folder);
    for (const char* name : {"RillfetchNOW.exe", "Wellspan_setup.txt"}) {
        fs::copy_file(windows_ / name, folder / name);
    }
    const test::RunResult onLinux = RunLinux("RillfetchNOW", "rhour, 1024, -1, 2");
    const test::RunResult onWindows =
        test::RunProgram(folder / "RillfetchNOW.exe", Words("rhour, 1024, -1, 2"), Options(true));
    EXPECT_EQ(onLinux.exitCode, 0) << onLinux.standardError;
    EXPECT_EQ(onWindows.exitCode, 0) << onWindows.standardError;
    EXPECT_EQ(test::ReadWholeFile(folder / "RillfetchOutput.txt"),
              linux_.ReadFile("RillfetchOutput.txt"));
}

// What a run that cannot start says: exit status and file as on Linux.
TEST_F(WindowsProgramsTest, FailuresEndAsOnLinux) {
    struct Case {
        std::string name;
        std::string setupFile; // empty: no setup file
        std::string commandText;
    };
    const std::vector<Case> cases = {
        {"no setup file", "", "rhour, 1024, -1, 2"},
        {"missing database",
         "Driver=SQLite3;Database=/nonexistent/folder/w.db\r\n",
         "rhour, 1024, -1, 2"},
        {"too few arguments", "keep", "rhour"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.setupFile.empty()) {
            fs::remove(linux_ / "Wellspan_setup.txt");
            fs::remove(windows_ / "Wellspan_setup.txt");
        } else if (c.setupFile != "keep") {
            linux_.WriteFile("Wellspan_setup.txt",
                             Replaced(c.setupFile, "SQLite3", RILLFETCH_SQLITE_ODBC_DRIVER));
            windows_.WriteFile("Wellspan_setup.txt", c.setupFile);
        }
        fs::remove(linux_ / "RillfetchOutput.txt");
        fs::remove(windows_ / "RillfetchOutput.txt");
        const test::RunResult onLinux = RunLinux("RillfetchNOW", c.commandText);
        const test::RunResult onWindows = RunWindows("RillfetchNOW", c.commandText);
        EXPECT_NE(onLinux.exitCode, 0);
        EXPECT_EQ(onWindows.exitCode, onLinux.exitCode) << onWindows.standardError;
        EXPECT_FALSE(onWindows.standardError.empty());
        EXPECT_EQ(windows_.Exists("RillfetchOutput.txt"), linux_.Exists("RillfetchOutput.txt"));
        if (linux_.Exists("RillfetchOutput.txt")) {
            EXPECT_EQ(WindowsFileAsOnLinux("RillfetchOutput.txt"),
                      linux_.ReadFile("RillfetchOutput.txt"));
        }
    }
}

// The finished report goes to the loopback server through WinINet, in active mode (the test
// server refuses passive mode), under the name as typed.
TEST_F(WindowsProgramsTest, ReportIsPublishedThroughWinInet) {
    constexpr const char* kPassword = "Ri11-web-pass";
    test::TempDir home;
    fs::create_directories(home.Path() / "web");
    test::FtpTestServer server({home.Path(), "wren", kPassword}, home / "events.txt");
    windows_.WriteFile("Plotwren_autoweb.txt", server.Url() + "\r\nweb\r\nwren\r\n");
    test::RunOptions options;
    options.launcher = kWine;
    const test::RunResult result =
        test::RunProgram(windows_.Program("RillfetchNOW.exe"),
                         Words(std::string("rhour, 1024, -1, 2, river now.txt, ") + kPassword),
                         options);
    server.Stop();

    EXPECT_EQ(result.exitCode, 0) << result.standardError;
    ASSERT_TRUE(fs::exists(home.Path() / "web" / "river now.txt"))
        << test::ReadWholeFile(home / "events.txt");
    EXPECT_EQ(test::ReadWholeFile(home.Path() / "web" / "river now.txt"),
              windows_.ReadFile("river now.txt"));
}

// FTPS and SFTP are not WinINet's: such a server line fails the upload with that reason, and
// nothing is sent.
TEST_F(WindowsProgramsTest, FtpsAndSftpLinesFailTheUploadWithTheReason) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"FTPS://127.0.0.1:1", "FTP over TLS (ftps://) is not available in the Windows programs"},
        {"sftp://127.0.0.1:1", "SFTP (sftp://) is not available in the Windows programs"},
    };
    test::RunOptions options;
    options.launcher = kWine;
    for (const auto& [server, reason] : cases) {
        SCOPED_TRACE(server);
        windows_.WriteFile("Plotwren_autoweb.txt", server + "\r\nweb\r\nwren\r\n");
        const test::RunResult result = test::RunProgram(windows_.Program("RillfetchNOW.exe"),
                                                        Words("rhour, 1024, -1, 2, river.txt, pw"),
                                                        options);
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_NE(result.standardError.find("FTP put failed: " + reason), std::string::npos)
            << result.standardError;
        EXPECT_TRUE(windows_.ReadFile("river.txt").ends_with("THE_END\r\nFTP put failed\r\n"));
    }
}

} // namespace
} // namespace rill
