/*
 * Runs FtpUpload against servers on loopback and checks what each server saw and stored. Plain FTP
 * goes to FtpTestServer, which records each connection and command as an event line and stores
 * files below the account's home. FTPS uses vsftpd and SFTP uses sshd, both started by test
 * helpers behind a check in SetUp. Every upload sends kReport, whose bytes must arrive unchanged.
 * The tests compare the UploadResult, the files below the server's root, and the commands or login
 * requests the server logged. ParseFtpServer is tested on its own for the host, port and protocol
 * it reads from a server line.
 */
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ftp_test_server.hpp"
#include "program_runner.hpp"
#include "ssh_test_server.hpp"
#include "windowexport/ftp_upload.hpp"

namespace rill::windowexport {
namespace {

namespace fs = std::filesystem;
using test::FtpAccount;
using test::FtpTestServer;

// The account given to the plain FTP server through account(); the login tests change one of the
// two values to be refused.
constexpr const char* kUser = "wren";
constexpr const char* kPassword = "Wr3n-pa55-x9";

// Line ends of both kinds, a lone CR, a NUL and high bytes: any text-mode conversion shows.
const std::string kReport =
    std::string("Station 12\r\nlone LF\nlone CR\r") + '\0' + "\xFF\xFE\x80 end\r\nTHE_END\r\n";

// Counts the recorded events that equal the given line exactly.
std::size_t Count(const std::vector<std::string>& events, const std::string& event) {
    return static_cast<std::size_t>(std::count(events.begin(), events.end(), event));
}

bool AnyStartsWith(const std::vector<std::string>& events, const std::string& prefix) {
    return std::any_of(events.begin(), events.end(), [&](const std::string& e) {
        // rfind from position 0 can only match at the start, so this is a prefix test.
        return e.rfind(prefix, 0) == 0;
    });
}

// Every regular file below the folder, as paths relative to it.
std::vector<std::string> FilesBelow(const fs::path& folder) {
    std::vector<std::string> files;
    // Only regular files count, so folders made for a test, such as reports/daily, never appear.
    // Sorting makes the list independent of the iterator's order.
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file()) {
            files.push_back(fs::relative(entry.path(), folder).string());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

class FtpUploadTest : public ::testing::Test {
protected:
    // Before each test, the login home exists and the report is on disk, written in binary so its
    // bytes are exactly kReport.
    FtpUploadTest() {
        fs::create_directories(home());
        test::WriteWholeFile(localFile(), kReport);
    }

    fs::path home() const { return dir_ / "home"; }
    fs::path localFile() const { return dir_ / "report.txt"; }
    fs::path eventLog() const { return dir_ / "server-events.txt"; }
    FtpAccount account() const { return {home(), kUser, kPassword}; }

    test::TempDir dir_;
};

TEST_F(FtpUploadTest, StoresTheFileInBinaryOverAnActiveConnectionAfterChangingDirectory) {
    fs::create_directories(home() / "reports" / "daily");
    // The target folder exists before the server starts, and the upload must change into it.
    FtpTestServer server(account(), eventLog());

    const UploadResult result = FtpUpload({.ftpServer = server.Url(),
                                           .ftpDirectory = "reports/daily",
                                           .ftpUser = kUser,
                                           .webPassword = kPassword,
                                           .localPath = localFile().string(),
                                           .remoteName = "now.txt"});
    EXPECT_TRUE(result.stored);
    EXPECT_EQ(result.reason, "");

    server.Stop();
    EXPECT_EQ(test::ReadWholeFile(home() / "reports" / "daily" / "now.txt"), kReport);
    // Only the one file exists below home, so nothing else was written.
    EXPECT_EQ(FilesBelow(home()), std::vector<std::string>{"reports/daily/now.txt"});
    const auto events = server.Events();
    // One connection, binary transfer type, and an active data connection (EPRT or PORT) with no
    // passive request.
    EXPECT_EQ(Count(events, "CONNECT"), 1U);
    EXPECT_EQ(Count(events, "CWD reports/daily"), 1U);
    EXPECT_EQ(Count(events, "TYPE I"), 1U);
    EXPECT_TRUE(AnyStartsWith(events, "EPRT ") || AnyStartsWith(events, "PORT "));
    EXPECT_FALSE(AnyStartsWith(events, "PASV") || AnyStartsWith(events, "EPSV"));
    EXPECT_EQ(Count(events, "STOR now.txt"), 1U);
}

// The remote name reaches the server as typed: nothing in it is read as URL syntax, an
// escape sequence or a path separator of the server.
TEST_F(FtpUploadTest, RemoteNameReachesTheServerUnchanged) {
    // The names cover blanks, URL and percent syntax, a backslash path, and blanks at both ends.
    // Each must produce one STOR with the same text and one file with that exact name.
    const std::vector<std::string> names = {
        "report 2024.txt",
        "a#b%c?d.txt",
        "100%.txt",
        "%41%20.txt",
        "C:\\data\\x.txt",
        " blanks at both ends ",
        "semi;colon&amp=+@.txt",
    };
    // One server takes all the uploads in turn, each made by its own FtpUpload call.
    FtpTestServer server(account(), eventLog());
    for (const auto& name : names) {
        EXPECT_TRUE(FtpUpload({.ftpServer = server.Url(),
                               .ftpUser = kUser,
                               .webPassword = kPassword,
                               .localPath = localFile().string(),
                               .remoteName = name})
                        .stored)
            << name;
    }
    server.Stop();

    const auto events = server.Events();
    for (const auto& name : names) {
        SCOPED_TRACE(name);
        EXPECT_EQ(Count(events, "STOR " + name), 1U);
        ASSERT_TRUE(fs::exists(home() / name));
        EXPECT_EQ(test::ReadWholeFile(home() / name), kReport);
    }
    // One file per name, so no name was split into folders or mapped onto another name.
    EXPECT_EQ(FilesBelow(home()).size(), names.size());
}

TEST_F(FtpUploadTest, DirectoryDecidesWhereTheFileGoesOrThatNothingIsStored) {
    struct Case {
        std::string directory;
        bool stored;
        std::vector<std::string> filesAfter; // below the login directory
        std::string cwdEvent;                // empty: no directory change at all
        std::string reason;
    };
    const std::string refused = "QUOT command failed with 550";
    // An empty directory sends no CWD at all, and a leading slash goes to the server as typed. A
    // missing folder, or a name with a trailing blank, is refused with the 550 reply and nothing
    // is stored.
    const std::vector<Case> cases = {
        {"", true, {"out.txt"}, "", ""},
        {"reports", true, {"reports/out.txt"}, "CWD reports", ""},
        {"/reports", true, {"reports/out.txt"}, "CWD /reports", ""},
        {"missing", false, {}, "CWD missing", refused},
        {"reports/missing", false, {}, "CWD reports/missing", refused},
        {"reports ", false, {}, "CWD reports ", refused},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("directory '" + c.directory + "'");
        // Each case starts from a fresh home holding only reports and a fresh event log, so files
        // and events from earlier cases cannot match.
        fs::remove_all(home());
        fs::create_directories(home() / "reports");
        fs::remove(eventLog());
        FtpTestServer server(account(), eventLog());

        const UploadResult result = FtpUpload({.ftpServer = server.Url(),
                                               .ftpDirectory = c.directory,
                                               .ftpUser = kUser,
                                               .webPassword = kPassword,
                                               .localPath = localFile().string(),
                                               .remoteName = "out.txt"});
        EXPECT_EQ(result.stored, c.stored);
        EXPECT_EQ(result.reason, c.reason);

        server.Stop();
        EXPECT_EQ(FilesBelow(home()), c.filesAfter);
        const auto events = server.Events();
        EXPECT_EQ(Count(events, "CONNECT"), 1U) << "a refused directory is not retried";
        EXPECT_EQ(AnyStartsWith(events, "CWD"), !c.cwdEvent.empty());
        if (!c.cwdEvent.empty()) {
            EXPECT_EQ(Count(events, c.cwdEvent), 1U);
        }
        EXPECT_EQ(AnyStartsWith(events, "STOR"), c.stored);
    }
}

// A refused login is tried exactly once more; nothing is printed, and the reason gives the
// server's reply but never the password.
TEST_F(FtpUploadTest, RefusedLoginIsRetriedOnceAndFailsQuietly) {
    struct Case {
        std::string user;
        std::string password;
    };
    // The server refuses both a wrong password for the right user and an unknown user.
    const std::vector<Case> cases = {
        {kUser, "wrong-password"},
        {"stranger", kPassword},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.user + " / " + c.password);
        fs::remove(eventLog());
        FtpTestServer server(account(), eventLog());

        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        // Output is captured around this call only, so anything the upload prints shows up in
        // printed.
        const UploadResult result = FtpUpload({.ftpServer = server.Url(),
                                               .ftpUser = c.user,
                                               .webPassword = c.password,
                                               .localPath = localFile().string(),
                                               .remoteName = "out.txt"});
        const std::string printed =
            ::testing::internal::GetCapturedStdout() + ::testing::internal::GetCapturedStderr();

        EXPECT_FALSE(result.stored);
        // The reason carries the server's 530 reply but not the password that was used.
        EXPECT_NE(result.reason.find("530"), std::string::npos) << result.reason;
        EXPECT_EQ(result.reason.find(c.password), std::string::npos) << result.reason;
        EXPECT_EQ(printed, "");
        server.Stop();
        const auto events = server.Events();
        // Two connections and two USER commands show the login was tried once more and then given
        // up.
        EXPECT_EQ(Count(events, "CONNECT"), 2U);
        EXPECT_EQ(Count(events, "USER " + c.user), 2U);
        EXPECT_FALSE(AnyStartsWith(events, "STOR"));
        EXPECT_TRUE(FilesBelow(home()).empty());
    }
}

TEST_F(FtpUploadTest, SucceedsWithoutPrintingAnything) {
    FtpTestServer server(account(), eventLog());
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    // A successful upload reports stored and writes nothing to stdout or stderr.
    const bool stored = FtpUpload({.ftpServer = server.Url(),
                                   .ftpUser = kUser,
                                   .webPassword = kPassword,
                                   .localPath = localFile().string(),
                                   .remoteName = "out.txt"})
                            .stored;
    const std::string printed =
        ::testing::internal::GetCapturedStdout() + ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(stored);
    EXPECT_EQ(printed, "");
}

// Settings that cannot lead to a login, or would smuggle a command in, fail without connecting.
TEST_F(FtpUploadTest, FailsWithoutConnectingOnUnusableSettings) {
    struct Case {
        std::string server;
        std::string user;
        std::string directory;
        std::string reason;
    };
    FtpTestServer server(account(), eventLog());
    const std::string url = server.Url();
    // When both are missing, the empty server is named before the empty user. A server line with a
    // path or a user part is not a host name, and a directory holding CR LF or a bare LF is
    // refused before any connection.
    const std::vector<Case> cases = {
        {"", kUser, "", "no FTP server is named"},
        {url, "", "", "no FTP user is named"},
        {"", "", "", "no FTP server is named"},
        {"127.0.0.1/evil", kUser, "", "the FTP server 127.0.0.1/evil is not a host name"},
        {"user@127.0.0.1", kUser, "", "the FTP server user@127.0.0.1 is not a host name"},
        {url, kUser, "reports\r\nDELE x", "the FTP directory holds a line break"},
        {url, kUser, "reports\nDELE x", "the FTP directory holds a line break"},
    };
    for (const auto& c : cases) {
        const UploadResult result = FtpUpload({.ftpServer = c.server,
                                               .ftpDirectory = c.directory,
                                               .ftpUser = c.user,
                                               .webPassword = kPassword,
                                               .localPath = localFile().string(),
                                               .remoteName = "out.txt"});
        EXPECT_FALSE(result.stored);
        EXPECT_EQ(result.reason, c.reason)
            << ::testing::PrintToString(c.server) << " " << ::testing::PrintToString(c.user) << " "
            << ::testing::PrintToString(c.directory);
    }
    server.Stop();
    // The server ran throughout, yet no case connected to it.
    EXPECT_EQ(Count(server.Events(), "CONNECT"), 0U);
    EXPECT_TRUE(FilesBelow(home()).empty());
}

TEST_F(FtpUploadTest, MissingLocalFileIsAFailedUpload) {
    FtpTestServer server(account(), eventLog());
    const std::string missing = (dir_ / "no-such-report.txt").string();
    const UploadResult result = FtpUpload({.ftpServer = server.Url(),
                                           .ftpUser = kUser,
                                           .webPassword = kPassword,
                                           .localPath = missing,
                                           .remoteName = "out.txt"});
    EXPECT_FALSE(result.stored);
    // The reason names the missing path with the system's error text. The test checks only that no
    // STOR followed, not whether a connection was made.
    EXPECT_EQ(result.reason, "cannot read " + missing + ": No such file or directory");
    server.Stop();
    EXPECT_FALSE(AnyStartsWith(server.Events(), "STOR"));
    EXPECT_TRUE(FilesBelow(home()).empty());
}

TEST_F(FtpUploadTest, NothingListeningIsAFailedUpload) {
    // Nothing listens on this loopback port, so the connection itself fails, and the reason must
    // name the port.
    const std::string port = std::to_string(test::UnusedLoopbackPort());
    const UploadResult result = FtpUpload({.ftpServer = "ftp://127.0.0.1:" + port,
                                           .ftpUser = kUser,
                                           .webPassword = kPassword,
                                           .localPath = localFile().string(),
                                           .remoteName = "out.txt"});
    EXPECT_FALSE(result.stored);
    EXPECT_NE(result.reason.find("port " + port), std::string::npos) << result.reason;
}

// The connection is accepted but no greeting ever comes: the response timeout ends the
// attempt, and since the connection itself was made it is not tried again.
TEST_F(FtpUploadTest, SilentServerFailsAfterTheTimeoutWithoutRetry) {
    FtpTestServer server(eventLog());
    const auto start = std::chrono::steady_clock::now();

    const UploadResult result = FtpUpload({.ftpServer = server.Url(),
                                           .ftpUser = kUser,
                                           .webPassword = kPassword,
                                           .localPath = localFile().string(),
                                           .remoteName = "out.txt"});
    EXPECT_FALSE(result.stored);
    EXPECT_EQ(result.reason, "server response timeout");

    // The 60-second bound checks that the response timeout ends the attempt rather than the call
    // hanging.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
    server.Stop();
    // Exactly one event, the single connection, shows that no command was sent and there was no
    // second try.
    EXPECT_EQ(server.Events(), std::vector<std::string>{"CONNECT"});
}

TEST(ParseFtpServerTest, TheServerLineGivesHostPortAndProtocol) {
    struct Case {
        std::string line;
        std::optional<FtpEndpoint> expected; // nullopt: no server
    };
    constexpr auto ftp = TransferProtocol::Ftp;
    constexpr auto ftps = TransferProtocol::Ftps;
    constexpr auto sftp = TransferProtocol::Sftp;
    const auto at = [](std::string host, std::string port, TransferProtocol protocol) {
        return std::optional<FtpEndpoint>(FtpEndpoint{std::move(host), std::move(port), protocol});
    };
    // A line without a scheme is FTP. ftp and ftps default to port 21 and sftp to 22, and a
    // trailing slash is accepted. An IPv6 host keeps its brackets. A port that is not digits, an
    // empty host, and any other scheme give nullopt.
    const std::vector<Case> cases = {
        {"ftp.example", at("ftp.example", "21", ftp)},
        {"ftp://ftp.example", at("ftp.example", "21", ftp)},
        {"ftp://ftp.example:2121/", at("ftp.example", "2121", ftp)},
        {"ftps://ftp.example", at("ftp.example", "21", ftps)},
        {"ftps://10.0.0.5:990", at("10.0.0.5", "990", ftps)},
        {"ftps://[::1]:2121", at("[::1]", "2121", ftps)},
        {"[::1]", at("[::1]", "21", ftp)},
        {"ftp.example:x", std::nullopt},
        {"ftps://", std::nullopt},
        {"ftps://:21", std::nullopt},
        // Schemes in any letter case; SFTP's port is 22 unless given.
        {"FTP://ftp.example", at("ftp.example", "21", ftp)},
        {"FTPS://ftp.example:2121", at("ftp.example", "2121", ftps)},
        {"Ftps://ftp.example", at("ftp.example", "21", ftps)},
        {"sftp://files.example", at("files.example", "22", sftp)},
        {"SFTP://files.example:2222/", at("files.example", "2222", sftp)},
        {"sftp://[::1]", at("[::1]", "22", sftp)},
        {"sftp://", std::nullopt},
        {"http://www.example", std::nullopt},
        {"ftpx://ftp.example", std::nullopt},
        {"://ftp.example", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const auto parsed = ParseFtpServer(c.line);
        // ASSERT ends the case here, so the fields are never read from an empty optional.
        ASSERT_EQ(parsed.has_value(), c.expected.has_value());
        if (parsed) {
            EXPECT_EQ(parsed->host, c.expected->host);
            EXPECT_EQ(parsed->port, c.expected->port);
            EXPECT_EQ(parsed->protocol, c.expected->protocol);
        }
    }
}

// FTPS against vsftpd on loopback, with certificates from test CAs that openssl makes here.
class FtpsUploadTest : public FtpUploadTest {
protected:
    FtpsUploadTest() {
        // Each call makes name.pem and name-server.pem with name-server.key in the test folder,
        // which Ca and Serve pick by name. The two sets come from separate CAs.
        test::MakeTlsCertificates(dir_.Path(), "ca", "trusted");
        test::MakeTlsCertificates(dir_.Path(), "other", "stranger");
    }

    // The fixture's constructor has already made the certificates when this check runs.
    void SetUp() override { RILLFETCH_SKIP_WITHOUT_ROOT_SERVER(test::kVsftpdProgram); }

    std::string Ca(const std::string& name) const { return (dir_ / (name + ".pem")).string(); }
    fs::path Root() const { return dir_ / "ftps-root"; }

    // Starts vsftpd serving Root() with the server certificate and key of the named set.
    std::unique_ptr<test::FtpsTestServer> Serve(const std::string& certificate) const {
        return std::make_unique<test::FtpsTestServer>(Root(),
                                                      dir_.Path(),
                                                      dir_ / (certificate + "-server.pem"),
                                                      dir_ / (certificate + "-server.key"));
    }

    // Logs in as anonymous with kPassword into web, checking the server against caFile. An empty
    // caFile leaves the check to the system's CAs.
    UploadResult Upload(const test::FtpsTestServer& server, const std::string& caFile) const {
        return FtpUpload({.ftpServer = server.Url(),
                          .ftpDirectory = "web",
                          .ftpUser = "anonymous",
                          .webPassword = kPassword,
                          .localPath = localFile().string(),
                          .remoteName = "now.txt",
                          .trustFile = caFile});
    }
};

TEST_F(FtpsUploadTest, StoresOverTlsInPassiveModeCheckedByTheNamedCa) {
    auto server = Serve("ca");
    const UploadResult result = Upload(*server, Ca("ca"));
    server->Stop();
    EXPECT_TRUE(result.stored) << result.reason;
    EXPECT_EQ(test::ReadWholeFile(Root() / "web" / "now.txt"), kReport);
    const auto commands = server->Commands();
    ASSERT_GE(commands.size(), 2U);
    // AUTH TLS is the very first command and USER follows it, so the user name is sent only after
    // TLS is asked for. PROT P comes once, and data uses a passive connection, unlike plain FTP's
    // active one.
    EXPECT_EQ(commands[0], "AUTH TLS");
    EXPECT_EQ(commands[1], "USER anonymous");
    EXPECT_EQ(Count(commands, "PROT P"), 1U);
    EXPECT_TRUE(AnyStartsWith(commands, "EPSV") || AnyStartsWith(commands, "PASV"));
    EXPECT_FALSE(AnyStartsWith(commands, "EPRT") || AnyStartsWith(commands, "PORT"));
}

// A certificate the check refuses fails the upload before the user and password are sent.
TEST_F(FtpsUploadTest, ACertificateThatFailsTheCheckFailsBeforeTheLogin) {
    // The "other" server certificate is checked both against ca.pem and against the system's CAs.
    // Both checks must fail with a reason that mentions the certificate, and no USER or PASS may
    // ever reach the server.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"signed by another CA", Ca("ca")},
        {"unknown to the system's CAs", ""},
    };
    for (const auto& [name, caFile] : cases) {
        SCOPED_TRACE(name);
        auto server = Serve("other");
        const UploadResult result = Upload(*server, caFile);
        server->Stop();
        EXPECT_FALSE(result.stored);
        EXPECT_NE(result.reason.find("certificate"), std::string::npos) << result.reason;
        EXPECT_FALSE(AnyStartsWith(server->Commands(), "USER"));
        EXPECT_FALSE(AnyStartsWith(server->Commands(), "PASS"));
        EXPECT_FALSE(fs::exists(Root() / "web" / "now.txt"));
    }
}

// SFTP against OpenSSH's sshd on loopback, with a host key of its own. HOME points at a folder
// of the test, whose .ssh holds the user's keys and known_hosts.
class SftpUploadTest : public FtpUploadTest {
protected:
    SftpUploadTest() {
        // HOME is saved, or noted as absent, and pointed at the test's user folder, so the
        // upload's ~/.ssh lookups see only this test's keys and known_hosts. The destructor
        // restores HOME or unsets it.
        if (const char* home = std::getenv("HOME")) {
            savedHome_ = home;
        }
        ::setenv("HOME", UserHome().c_str(), 1);
        fs::create_directories(UserHome() / ".ssh");
    }
    ~SftpUploadTest() override {
        if (savedHome_) {
            ::setenv("HOME", savedHome_->c_str(), 1);
        } else {
            ::unsetenv("HOME");
        }
    }

    void SetUp() override { RILLFETCH_SKIP_WITHOUT_ROOT_SERVER(test::kSshdProgram); }

    fs::path UserHome() const { return dir_ / "user"; }
    fs::path Root() const { return dir_ / "sftp-root"; }
    fs::path KnownHosts() const { return dir_ / "known_hosts"; }

    std::unique_ptr<test::SshTestServer> Serve() const {
        fs::create_directories(Root() / "web");
        // sshd serves Root() and keeps its own files under sshd in the test folder. web is made
        // first so the directory line has a target.
        return std::make_unique<test::SshTestServer>(Root(), dir_ / "sshd");
    }

    UploadResult Upload(const test::SshTestServer& server,
                        const std::string& password,
                        const std::string& directory = "web",
                        const std::string& trustFile = "") const {
        // The remote name holds a blank, # and % to show it is passed without escaping. An empty
        // trustFile means KnownHosts().
        return FtpUpload({.ftpServer = server.Url(),
                          .ftpDirectory = directory,
                          .ftpUser = test::kSshTestUser,
                          .webPassword = password,
                          .localPath = localFile().string(),
                          .remoteName = "now 1#%.txt",
                          .trustFile = trustFile.empty() ? KnownHosts().string() : trustFile});
    }

    std::optional<std::string> savedHome_;
};

TEST_F(SftpUploadTest, StoresTheFileWhereTheDirectoryLineSays) {
    struct Case {
        std::string directory;
        fs::path storedAs; // below the login directory
    };
    // web, web/ with a trailing slash, no directory, and the absolute path of web under the root
    // each store a single file in the expected place.
    const std::vector<Case> cases = {
        {"web", "web/now 1#%.txt"},
        {"web/", "web/now 1#%.txt"},
        {"", "now 1#%.txt"},
        {(Root() / "web").string(), "web/now 1#%.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("directory '" + c.directory + "'");
        fs::remove_all(Root());
        auto server = Serve();
        // The file holds the server's real key, so the host check passes.
        test::WriteWholeFile(KnownHosts(), server->KnownHostsLine());
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        // SFTP must also print nothing, so output is captured here as in the FTP tests.
        const UploadResult result = Upload(*server, server->Password(), c.directory);
        const std::string printed =
            ::testing::internal::GetCapturedStdout() + ::testing::internal::GetCapturedStderr();
        server->Stop();
        EXPECT_TRUE(result.stored) << result.reason;
        EXPECT_EQ(printed, "");
        EXPECT_EQ(FilesBelow(Root()), std::vector<std::string>{c.storedAs.string()});
        EXPECT_EQ(test::ReadWholeFile(Root() / c.storedAs), kReport);
        // There is exactly one accepted login, and it is by password.
        ASSERT_EQ(server->AcceptedLogins().size(), 1U);
        EXPECT_NE(server->AcceptedLogins()[0].find("Accepted password"), std::string::npos);
    }
}

// The host key is checked before anything else: a server that the known_hosts file does not
// hold, or holds with another key, never sees a login request.
TEST_F(SftpUploadTest, AnUnknownOrChangedHostKeyIsRefusedBeforeTheLogin) {
    struct Case {
        std::string name;
        std::string knownHosts; // empty: no file
        bool namedFile;         // else the user's ~/.ssh/known_hosts
        std::string reason;     // the start of it; the file's name follows
    };
    test::MakeSshKey(dir_ / "other_key");
    auto server = Serve();
    const std::string otherHost =
        "[127.0.0.1]:1 " + server->KnownHostsLine(dir_ / "other_key.pub")
                               .substr(server->KnownHostsLine().find(' ') + 1);
    const std::string port = std::to_string(server->Port());
    const std::string unknown = "the SSH host key of 127.0.0.1 port " + port + " is unknown: ";
    const std::string changed = "the SSH host key of 127.0.0.1 port " + port + " is not the one";
    // Unknown, changed and missing are each tried with the named file and with the user's
    // ~/.ssh/known_hosts. The reason must start with the case's text, name the file that was
    // consulted and never hold the password.
    const std::vector<Case> cases = {
        {"unknown, named file", otherHost, true, unknown},
        {"unknown, user's file", otherHost, false, unknown},
        {"changed, named file", server->KnownHostsLine(dir_ / "other_key.pub"), true, changed},
        {"changed, user's file", server->KnownHostsLine(dir_ / "other_key.pub"), false, changed},
        {"no named file", "", true, "cannot check the SSH host key of 127.0.0.1: "},
        {"no file of the user", "", false, "cannot check the SSH host key of 127.0.0.1: "},
    };
    const fs::path usersFile = UserHome() / ".ssh" / "known_hosts";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = c.namedFile ? KnownHosts() : usersFile;
        // Both files are removed first, so only the one the case writes can exist.
        fs::remove(KnownHosts());
        fs::remove(usersFile);
        if (!c.knownHosts.empty()) {
            test::WriteWholeFile(file, c.knownHosts);
        }
        const UploadResult result =
            FtpUpload({.ftpServer = server->Url(),
                       .ftpDirectory = "web",
                       .ftpUser = test::kSshTestUser,
                       .webPassword = server->Password(),
                       .localPath = localFile().string(),
                       .remoteName = "now.txt",
                       .trustFile = c.namedFile ? KnownHosts().string() : ""});
        EXPECT_FALSE(result.stored);
        EXPECT_TRUE(result.reason.starts_with(c.reason)) << result.reason;
        EXPECT_NE(result.reason.find(file.string()), std::string::npos) << result.reason;
        EXPECT_EQ(result.reason.find(server->Password()), std::string::npos);
    }
    server->Stop();
    // Across all six cases, the server logged no login request at all.
    EXPECT_EQ(server->LoginRequests(), std::vector<std::string>{});
    EXPECT_TRUE(FilesBelow(Root()).empty());
}

// A wrong password is tried once more, as a refused FTP login is, and the reason never holds it.
TEST_F(SftpUploadTest, AWrongPasswordFailsAfterOneMoreTry) {
    auto server = Serve();
    test::WriteWholeFile(KnownHosts(), server->KnownHostsLine());
    const UploadResult result = Upload(*server, "not-the-password");
    server->Stop();
    EXPECT_FALSE(result.stored);
    EXPECT_NE(result.reason.find("Authentication failure"), std::string::npos) << result.reason;
    EXPECT_EQ(result.reason.find("not-the-password"), std::string::npos);
    // Counts the password attempts, which must be the first one and the one retry.
    std::size_t passwordTries = 0;
    for (const auto& line : server->LoginRequests()) {
        passwordTries += line.find("method password") != std::string::npos ? 1U : 0U;
    }
    EXPECT_EQ(passwordTries, 2U);
    EXPECT_TRUE(server->AcceptedLogins().empty());
    EXPECT_TRUE(FilesBelow(Root()).empty());
}

// A password of "-" logs in with the first of id_ed25519, id_ecdsa, id_rsa in ~/.ssh, with or
// without its .pub file beside it.
TEST_F(SftpUploadTest, ADashLogsInWithTheUsersKey) {
    struct Case {
        std::vector<std::pair<std::string, std::string>> keys; // name, type
        bool keepPublicKeys;
        std::string authorized; // the key the server takes
    };
    // A single ed25519 key with and without its .pub file, ecdsa picked over rsa when both exist,
    // and rsa alone.
    const std::vector<Case> cases = {
        {{{"id_ed25519", "ed25519"}}, true, "id_ed25519"},
        {{{"id_ed25519", "ed25519"}}, false, "id_ed25519"},
        {{{"id_ecdsa", "ecdsa"}, {"id_rsa", "rsa"}}, true, "id_ecdsa"},
        {{{"id_rsa", "rsa"}}, true, "id_rsa"},
    };
    const fs::path ssh = UserHome() / ".ssh";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.authorized + (c.keepPublicKeys ? "" : " without .pub"));
        fs::remove_all(ssh);
        fs::create_directories(ssh);
        fs::remove_all(Root());
        for (const auto& [name, type] : c.keys) {
            test::MakeSshKey(ssh / name, type);
        }
        auto server = Serve();
        // Only the expected key's public half is authorized, so the login succeeds only if that
        // key is the one picked.
        test::WriteWholeFile(server->AuthorizedKeys(),
                             test::ReadWholeFile(ssh / (c.authorized + ".pub")));
        // No trustFile is passed below, so the host check reads this file under the test's HOME.
        test::WriteWholeFile(ssh / "known_hosts", server->KnownHostsLine());
        if (!c.keepPublicKeys) {
            for (const auto& key : c.keys) {
                fs::remove(ssh / (key.first + ".pub"));
            }
        }
        // Without a directory, the file lands at the root as k.txt.
        const UploadResult result = FtpUpload({.ftpServer = server->Url(),
                                               .ftpUser = test::kSshTestUser,
                                               .webPassword = "-",
                                               .localPath = localFile().string(),
                                               .remoteName = "k.txt"});
        server->Stop();
        EXPECT_TRUE(result.stored) << result.reason;
        EXPECT_EQ(test::ReadWholeFile(Root() / "k.txt"), kReport);
        ASSERT_EQ(server->AcceptedLogins().size(), 1U);
        EXPECT_NE(server->AcceptedLogins()[0].find("Accepted publickey"), std::string::npos);
    }
}

TEST_F(SftpUploadTest, ADashWithoutAKeyFailsWithoutConnecting) {
    // ~/.ssh exists but holds no key, so the upload fails before any login request. The reason
    // lists the three key names and the folder that was searched.
    auto server = Serve();
    test::WriteWholeFile(KnownHosts(), server->KnownHostsLine());
    const UploadResult result = Upload(*server, "-");
    server->Stop();
    EXPECT_FALSE(result.stored);
    EXPECT_EQ(result.reason,
              "no SSH key for the login by key: none of id_ed25519, id_ecdsa, id_rsa is in " +
                  (UserHome() / ".ssh").string());
    EXPECT_TRUE(server->LoginRequests().empty());
}

} // namespace
} // namespace rill::windowexport
