// RillfetchNOW runs that end by publishing their report to a real FTP server on loopback.
#include <algorithm>
#include <filesystem>
#include <optional>

#include <gtest/gtest.h>

#include "db_paths.hpp"
#include "ftp_test_server.hpp"
#include "program_runner.hpp"
#include "ssh_test_server.hpp"

namespace rill {
namespace {

namespace fs = std::filesystem;
using test::CrLfLines;

// Names the program that dir_ holds and runs; every standard error line the tests expect starts
// with it followed by a colon.
constexpr const char* kProgram = "RillfetchNOW";
// The login and password the FTP test server accepts. The password never goes in a setup file: it
// is the sixth field of the command text, and the failure cases check that it never shows up on
// standard error.
constexpr const char* kUser = "wren";
constexpr const char* kPassword = "Ri11-web-pass";

// Fixture: dir_ is the program directory, with a one-site SQLite database and its Wellspan setup
// file. home_ is a separate tree that the test servers use as their root, with web as the upload
// directory.
class PublishingRunTest : public ::testing::Test {
protected:
    PublishingRunTest() : dir_({kProgram}) {
        // One site, 1024, with one hourly value at 01:00 on the fake run day, so every report in
        // this file has the same single block that Report spells out.
        test::CreateSqliteDatabase(dir_ / "w.db", test::FixtureSql("wellspan_tables") + R"sql(
            INSERT INTO rsite VALUES (1024, 'North Fork', 'Stage', 'ft', 4, 'UT', NULL);
            INSERT INTO rhour VALUES (1024, '2009-01-06 01:00:00', 3.42);
        )sql");
        // The database setup line names the SQLite3 driver and the absolute path of w.db, ended
        // with CR LF.
        dir_.WriteFile("Wellspan_setup.txt",
                       "Driver=SQLite3;Database=" + (dir_ / "w.db").string() + "\r\n");
        // Setup files name "web" as the remote directory, so it must exist under the server root
        // before any upload; the no-such-dir case depends on that name not existing.
        fs::create_directories(home_.Path() / "web");
    }

    // Fixes the clock at 2:15 PM on 6 January 2009, which gives the header "Tuesday, Jan 06, 2009
    // 02:15PM" and, with offsets -1 and 2, the window Jan-05 to Jan-08.
    test::RunResult Run(const std::string& commandText) {
        test::RunOptions options;
        options.fakeTime = "2009-01-06 14:15:00";
        return test::RunProgram(dir_.Program(kProgram), {commandText}, options);
    }

    // On the real clock, which certificates are checked against.
    test::RunResult RunNow(const std::string& commandText) {
        return test::RunProgram(dir_.Program(kProgram), {commandText});
    }

    // The expected report for site 1024: the fixed header, the next run shown as ----, the single
    // block, then `closing`, which is the lines the run writes after the block (THE_END, plus
    // failure lines).
    static std::vector<std::string> Report(const std::vector<std::string>& closing) {
        std::vector<std::string> lines = {"AUTOMATED UPDATE: Tuesday, Jan 06, 2009 02:15PM",
                                          "Next run at: ----",
                                          "",
                                          "Jan-05-2009 to Jan-08-2009",
                                          "",
                                          "STAGE; North Fork",
                                          "rhour; 1024; ",
                                          "     Tue 01:00AM >> 3.4 ft",
                                          ""};
        lines.insert(lines.end(), closing.begin(), closing.end());
        return lines;
    }

    // dir_ receives the report the program writes; home_ receives what the servers store and their
    // event logs.
    test::ProgramDir dir_;
    test::TempDir home_;
};

TEST_F(PublishingRunTest, FinishedReportIsStoredUnderTheTypedName) {
    // Each server records its events, such as CONNECT, in events.txt under home_.
    test::FtpTestServer server({home_.Path(), kUser, kPassword}, home_ / "events.txt");
    // Setup file lines, each ended with CR LF: server URL, remote directory, login name.
    dir_.WriteFile("Plotwren_autoweb.txt", server.Url() + "\r\nweb\r\nwren\r\n");
    // Command fields: table, DSIDs, start and end day offsets, report file name (the blank is
    // kept), password.
    const auto result = Run(std::string("rhour, 1024, -1, 2, river now.txt, ") + kPassword);
    // The server is stopped before anything it stored is read.
    server.Stop();

    EXPECT_EQ(result.exitCode, 0) << result.standardError;
    const std::string expected = CrLfLines(Report({"THE_END"}));
    EXPECT_EQ(dir_.ReadFile("river now.txt"), expected);
    // The uploaded copy must match the local report byte for byte, under the same name.
    EXPECT_EQ(test::ReadWholeFile(home_.Path() / "web" / "river now.txt"), expected);
    // A successful publish is silent on both streams.
    EXPECT_EQ(result.standardOutput + result.standardError, "");
}

// A failed upload adds its line to the file, and standard error says why: the server's reply,
// or the publishing setup file that is missing. The password appears nowhere.
TEST_F(PublishingRunTest, FailedUploadIsAppendedAndStandardErrorSaysWhy) {
    struct Case {
        std::string name;
        // With nullopt the loop removes the file and writes nothing, which gives the "File not
        // found" road.
        std::optional<std::string> setup; // nullopt: no publishing setup file
        std::string password;
        // Lines that follow the report's fixed block, compared as the file's ending.
        std::vector<std::string> lines; // after the report
        // Text after "FTP put failed: " on standard error.
        std::string reason;
    };
    // The absolute path the program prints in the report and on standard error when the file is
    // absent.
    const std::string setupPath = (dir_ / "Plotwren_autoweb.txt").string();
    // "SERVER" stands for the test server's line.
    const std::vector<Case> cases = {
        {"wrong password",
         "SERVER\r\nweb\r\nwren\r\n",
         "wrong-password",
         {"THE_END", "FTP put failed"},
         "Access denied: 530"},
        {"missing remote directory",
         "SERVER\r\nno-such-dir\r\nwren\r\n",
         kPassword,
         {"THE_END", "FTP put failed"},
         "QUOT command failed with 550"},
        {"no publishing setup file",
         std::nullopt,
         kPassword,
         {"THE_END", "File not found: " + setupPath, "FTP put failed"},
         "the publishing setup file " + setupPath + " was not found"},
    };
    // Each case starts with the setup file removed and a new server, so nothing carries over from
    // the case before.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(dir_ / "Plotwren_autoweb.txt");
        test::FtpTestServer server({home_.Path(), kUser, kPassword}, home_ / "events.txt");
        if (c.setup) {
            // The "SERVER" placeholder becomes the URL of the server built for this case.
            dir_.WriteFile("Plotwren_autoweb.txt",
                           test::Replaced(*c.setup, "SERVER", server.Url()));
        }
        const auto result = Run("rhour, 1024, -1, 2, river.txt, " + c.password);
        server.Stop();

        // Exit code 1 means the report was written and only the upload failed; a short setup file
        // gives 2 instead.
        EXPECT_EQ(result.exitCode, 1);
        // The report is written in full and then gets the failure lines; without a setup file,
        // "File not found: <path>" comes before "FTP put failed".
        EXPECT_EQ(dir_.ReadFile("river.txt"), CrLfLines(Report(c.lines)));
        EXPECT_EQ(result.standardError, "RillfetchNOW: FTP put failed: " + c.reason + "\n");
        // Even the wrong-password case must keep kPassword out of standard error.
        EXPECT_EQ(result.standardError.find(kPassword), std::string::npos);
        // Nothing may arrive on the server, not even part of the file.
        EXPECT_FALSE(fs::exists(home_.Path() / "web" / "river.txt"));
    }
}

TEST_F(PublishingRunTest, ShortSetupFileEndsTheRunWithNothingMoreWritten) {
    test::FtpTestServer server({home_.Path(), kUser, kPassword}, home_ / "events.txt");
    // Only two lines, so the login name is missing.
    dir_.WriteFile("Plotwren_autoweb.txt", server.Url() + "\r\nweb\r\n");
    const auto result = Run(std::string("rhour, 1024, -1, 2, river.txt, ") + kPassword);
    server.Stop();

    // Exit code 2, not the 1 of a failed upload, and no "FTP put failed" line is added: the file
    // ends at THE_END.
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_EQ(dir_.ReadFile("river.txt"), CrLfLines(Report({"THE_END"})));
    // Standard error has to name the setup file so the user knows which one to fix.
    EXPECT_NE(result.standardError.find("Plotwren_autoweb.txt"), std::string::npos)
        << result.standardError;
    EXPECT_EQ(result.standardError.find(kPassword), std::string::npos);
    const auto events = server.Events();
    // No CONNECT event: the short file is rejected before any connection.
    EXPECT_EQ(std::count(events.begin(), events.end(), "CONNECT"), 0);
}

// In DSS mode the text log is what the web server gets, under the name typed for the DSS file.
TEST_F(PublishingRunTest, DssRunPublishesItsLogUnderTheDssName) {
    test::FtpTestServer server({home_.Path(), kUser, kPassword}, home_ / "events.txt");
    dir_.WriteFile("Plotwren_autoweb.txt", server.Url() + "\r\nweb\r\nwren\r\n");
    // The .DsS extension, in mixed case, selects DSS mode.
    const auto result = Run(std::string("rhour, 1024, -1, 2, river.DsS, ") + kPassword);
    server.Stop();

    EXPECT_EQ(result.exitCode, 0) << result.standardError;
    // In DSS mode the text log is RillfetchOutput.txt, not the typed name.
    const std::string log = dir_.ReadFile("RillfetchOutput.txt");
    // One line per series: the rsite fields in the order type, unit, site name, the two fields
    // after unit, then the DSID and its count of values (1 here).
    EXPECT_NE(log.find("Stage;ft;North Fork;4;UT;1024 values: 1 \r\n"), std::string::npos) << log;
    EXPECT_TRUE(
        log.ends_with("DSS output file: " + (dir_ / "river.DsS").string() + "\r\nTHE_END\r\n"))
        << log;
    // What the web server gets is the log itself, stored under the DSS file's name.
    EXPECT_EQ(test::ReadWholeFile(home_.Path() / "web" / "river.DsS"), log);
    // The DSS file is still written locally next to the log.
    EXPECT_TRUE(fs::exists(dir_ / "river.DsS"));
}

// An ftps:// server line publishes over TLS, checked by the CA bundle on the fourth line; a
// certificate that fails the check fails the upload with the reason on standard error.
TEST_F(PublishingRunTest, FtpsPublishesOverTlsOrSaysWhyTheCertificateFailed) {
    // Skips the whole test when the macro's check for the vsftpd program fails.
    RILLFETCH_SKIP_WITHOUT_ROOT_SERVER(test::kVsftpdProgram);
    // Two certificate sets. The setup file trusts ca.pem, so the first server (ca-server) passes
    // the check and the second (other-server) fails it.
    test::MakeTlsCertificates(home_.Path(), "ca", "trusted");
    test::MakeTlsCertificates(home_.Path(), "other", "stranger");
    const fs::path root = home_.Path() / "ftps-root";
    // The setup file is rewritten for each server because the port is part of the first line.
    const auto writeSetup = [&](const test::FtpsTestServer& server) {
        // The scheme in capitals, as some users write it.
        dir_.WriteFile("Plotwren_autoweb.txt",
                       "FTPS://127.0.0.1:" + std::to_string(server.Port()) +
                           "\r\nweb\r\nanonymous\r\n" + (home_.Path() / "ca.pem").string() +
                           "\r\n");
    };
    {
        test::FtpsTestServer server(
            root, home_.Path(), home_.Path() / "ca-server.pem", home_.Path() / "ca-server.key");
        writeSetup(server);
        // Runs on the real clock, so the header is not the fixed one; the test only compares the
        // uploaded copy with the local one.
        const auto result = RunNow(std::string("rhour, 1024, -1, 2, river.txt, ") + kPassword);
        server.Stop();
        EXPECT_EQ(result.exitCode, 0) << result.standardError;
        EXPECT_EQ(test::ReadWholeFile(root / "web" / "river.txt"), dir_.ReadFile("river.txt"));
    }
    // The first upload is removed so the failing run can show that nothing arrived.
    fs::remove(root / "web" / "river.txt");
    test::FtpsTestServer server(
        root, home_.Path(), home_.Path() / "other-server.pem", home_.Path() / "other-server.key");
    writeSetup(server);
    const auto result = RunNow(std::string("rhour, 1024, -1, 2, river.txt, ") + kPassword);
    server.Stop();
    EXPECT_EQ(result.exitCode, 1);
    // Only the start of the reason is pinned; the rest of the certificate message is not compared.
    EXPECT_TRUE(result.standardError.starts_with("RillfetchNOW: FTP put failed: SSL certificate"))
        << result.standardError;
    // Only the ending is checked, because the header depends on the real clock.
    EXPECT_TRUE(dir_.ReadFile("river.txt").ends_with("THE_END\r\nFTP put failed\r\n"));
    EXPECT_FALSE(fs::exists(root / "web" / "river.txt"));
}

// Without a password the run neither reads the publishing setup file nor connects.
TEST_F(PublishingRunTest, FiveArgumentsNeverPublish) {
    // A one-line setup file, which would end the run with code 2 if it were read.
    dir_.WriteFile("Plotwren_autoweb.txt", "only one line");
    test::FtpTestServer server({home_.Path(), kUser, kPassword}, home_ / "events.txt");
    // Five fields, no password.
    const auto result = Run("rhour, 1024, -1, 2, river.txt");
    server.Stop();

    // Exit 0 instead of the short-file 2 shows the setup file was never read.
    EXPECT_EQ(result.exitCode, 0) << result.standardError;
    EXPECT_EQ(dir_.ReadFile("river.txt"), CrLfLines(Report({"THE_END"})));
    // An empty event list shows the server was never contacted.
    EXPECT_TRUE(server.Events().empty());
}

// An sftp:// server line publishes over SSH once the server's host key matches the known_hosts
// file of the fourth line, by password or, with "-", by the user's key; a changed host key
// fails the upload before the login, with the reason on standard error.
TEST_F(PublishingRunTest, SftpPublishesOnlyToTheKnownHost) {
    RILLFETCH_SKIP_WITHOUT_ROOT_SERVER(test::kSshdProgram);
    const fs::path root = home_.Path() / "sftp-root";
    // A separate HOME, so the "-" login finds the user's key at .ssh/id_ed25519.
    const fs::path userHome = home_.Path() / "user";
    fs::create_directories(root / "web");
    fs::create_directories(userHome / ".ssh");
    test::MakeSshKey(userHome / ".ssh" / "id_ed25519");
    // Its public half is later written into known_hosts as the host key, and the server does not
    // have this key.
    test::MakeSshKey(home_.Path() / "other_key");
    const fs::path knownHosts = home_.Path() / "known_hosts";
    test::RunOptions options;
    options.fakeTime = "2009-01-06 14:15:00";
    options.extraEnvironment["HOME"] = userHome.string();

    test::SshTestServer server(root, home_.Path() / "sshd");
    // The server accepts the user's key, so the login with "-" can succeed.
    test::WriteWholeFile(server.AuthorizedKeys(),
                         test::ReadWholeFile(userHome / ".ssh" / "id_ed25519.pub"));
    // Setup lines: URL with the scheme in capitals, remote directory, SSH user, and the
    // known_hosts path as the fourth line.
    dir_.WriteFile("Plotwren_autoweb.txt",
                   "SFTP://127.0.0.1:" + std::to_string(server.Port()) + "\r\nweb\r\n" +
                       test::kSshTestUser + "\r\n" + knownHosts.string() + "\r\n");
    // Two rounds: first the server's password, then "-" to log in by key.
    for (const std::string& password : {server.Password(), std::string("-")}) {
        SCOPED_TRACE(password == "-" ? "by key" : "by password");
        fs::remove(root / "web" / "river.txt");
        // known_hosts is reset each round to the server's real host key line.
        test::WriteWholeFile(knownHosts, server.KnownHostsLine());
        const auto result = test::RunProgram(
            dir_.Program(kProgram), {"rhour, 1024, -1, 2, river.txt, " + password}, options);
        EXPECT_EQ(result.exitCode, 0) << result.standardError;
        EXPECT_EQ(result.standardOutput + result.standardError, "");
        EXPECT_EQ(dir_.ReadFile("river.txt"), CrLfLines(Report({"THE_END"})));
        EXPECT_EQ(test::ReadWholeFile(root / "web" / "river.txt"), dir_.ReadFile("river.txt"));
    }

    fs::remove(root / "web" / "river.txt");
    // known_hosts now gives this host the other key, so the host key check fails.
    test::WriteWholeFile(knownHosts, server.KnownHostsLine(home_.Path() / "other_key.pub"));
    const auto result = test::RunProgram(
        dir_.Program(kProgram), {"rhour, 1024, -1, 2, river.txt, " + server.Password()}, options);
    server.Stop();
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.standardError,
              "RillfetchNOW: FTP put failed: the SSH host key of 127.0.0.1 port " +
                  std::to_string(server.Port()) + " is not the one that " + knownHosts.string() +
                  " holds for it (the server's key changed, or another server answers); "
                  "nothing was sent\n");
    // The local report is still complete, with the failure line after THE_END.
    EXPECT_EQ(dir_.ReadFile("river.txt"), CrLfLines(Report({"THE_END", "FTP put failed"})));
    EXPECT_FALSE(fs::exists(root / "web" / "river.txt"));
    // Only the two earlier rounds logged in; the third run stopped before login.
    EXPECT_EQ(server.AcceptedLogins().size(), 2U);
}

} // namespace
} // namespace rill
