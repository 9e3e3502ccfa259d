/*
 * Tests the reading of the publishing setup text and the Publish step that uploads a finished
 * report to an FTP test server. The parser cases cover line-ending handling, a leading byte-order
 * mark, kept whitespace, an optional fourth line, and refusal of text with fewer than three lines.
 * The fixture builds a temporary program directory and server home, writes the setup file, and
 * hands Publish an output that is still open with the report written. Each Publish test then
 * checks the outcome, that the output was closed, the local file, and what reached the server;
 * failure cases also check the reason, the lines appended to the report, silence on both streams
 * and absence of the password.
 */
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/run_error.hpp"
#include "common/text_output.hpp"
#include "ftp_test_server.hpp"
#include "program_runner.hpp"
#include "windowexport/publishing.hpp"

namespace rill::windowexport {
namespace {

namespace fs = std::filesystem;
using test::CrLfLines;
using test::FtpAccount;
using test::FtpTestServer;

constexpr const char* kUser = "wren";
constexpr const char* kPassword = "Wr3n-pa55-x9";
constexpr const char* kRemoteName = "Station NOW #1.txt";

// Both the local file and the uploaded copy are compared against these lines joined with CRLF
// endings.
const std::vector<std::string> kReportLines = {"Wellspan export", "12.50", "THE_END"};

TEST(AutowebSettingsFromText, TakesTheFirstThreeLinesAsTheyAreAndAnOptionalFourth) {
    struct Case {
        std::string content;
        std::optional<AutowebSettings> expected; // nullopt: the text is refused
    };
    // CR, LF and CRLF each end a line, mixed freely, and a third line without an ending still
    // counts. In the "a b c d" case the fourth line is kept and the blank fifth line and "e" are
    // ignored. Two empty lines are refused, while three give three empty fields.
    const std::vector<Case> cases = {
        {"ftp.example\r\nweb/now\r\nwren\r\n", AutowebSettings{"ftp.example", "web/now", "wren"}},
        {"ftp.example\nweb/now\nwren\n", AutowebSettings{"ftp.example", "web/now", "wren"}},
        {"ftp.example\rweb/now\rwren\r", AutowebSettings{"ftp.example", "web/now", "wren"}},
        {"ftp.example\r\nweb/now\nwren\r", AutowebSettings{"ftp.example", "web/now", "wren"}},
        {"ftp.example\nweb/now\nwren", AutowebSettings{"ftp.example", "web/now", "wren"}},
        {"\xEF\xBB\xBF"
         "ftp.example\r\nweb\r\nwren\r\n",
         AutowebSettings{"ftp.example", "web", "wren"}},
        {"ftp.example\r\n\r\nwren\r\n", AutowebSettings{"ftp.example", "", "wren"}},
        {"ftp.example\r\nweb\r\n\r\n", AutowebSettings{"ftp.example", "web", ""}},
        {" ftp.example \r\n\tweb dir \r\nwren  \r\n",
         AutowebSettings{" ftp.example ", "\tweb dir ", "wren  "}},
        {"a\r\nb\r\nc\r\nd\r\n\r\ne\r\n", AutowebSettings{"a", "b", "c", "d"}},
        {"ftps://ftp.example:2121\r\nweb\r\nwren\r\n/etc/agency-ca.pem\r\n",
         AutowebSettings{"ftps://ftp.example:2121", "web", "wren", "/etc/agency-ca.pem"}},
        {"", std::nullopt},
        {"\xEF\xBB\xBF", std::nullopt},
        {"ftp.example\r\n", std::nullopt},
        {"ftp.example\r\nweb\r\n", std::nullopt},
        {"ftp.example\r\nweb\r\nwren", AutowebSettings{"ftp.example", "web", "wren"}},
        {"\r\n\r\n", std::nullopt},
        {"\r\n\r\n\r\n", AutowebSettings{"", "", ""}},
    };
    for (const auto& c : cases) {
        // The raw text is traced so a failing case can be told apart in the test log.
        SCOPED_TRACE(::testing::PrintToString(c.content));
        if (c.expected) {
            EXPECT_EQ(AutowebSettingsFromText(c.content, "/p/Plotwren_autoweb.txt"), *c.expected);
        } else {
            EXPECT_THROW(AutowebSettingsFromText(c.content, "/p/Plotwren_autoweb.txt"), RunError);
        }
    }
}

TEST(AutowebSettingsFromText, ErrorNamesTheFile) {
    try {
        // The upper-case path shows the name is reported as passed, not rewritten.
        AutowebSettingsFromText("ftp.example\r\nweb\r\n", "/prog/PLOTWREN_AUTOWEB.TXT");
        FAIL() << "no error";
    } catch (const RunError& error) {
        EXPECT_NE(std::string(error.what()).find("/prog/PLOTWREN_AUTOWEB.TXT"), std::string::npos)
            << error.what();
    }
}

class PublishTest : public ::testing::Test {
protected:
    // The "web" directory must exist under the server home, since several setups name it as the
    // remote directory.
    PublishTest() {
        fs::create_directories(programDir());
        fs::create_directories(home() / "web");
    }

    fs::path programDir() const { return dir_ / "program"; }
    fs::path home() const { return dir_ / "home"; }
    std::string outputPath() const { return (dir_ / "report.txt").string(); }
    fs::path eventLog() const { return dir_ / "server-events.txt"; }
    // The server login maps to home(), so uploads appear under that directory.
    FtpAccount account() const { return {home(), kUser, kPassword}; }

    void WriteSetup(const std::string& content,
                    const std::string& name = "Plotwren_autoweb.txt") const {
        test::WriteWholeFile(programDir() / name, content);
    }

    // The output as a run leaves it for publishing: THE_END written, the file still open.
    TextOutput FinishedOutput() const {
        // The output is left open because Publish is expected to close it, which the tests check
        // with IsOpen.
        TextOutput output;
        output.Open(outputPath());
        for (const auto& line : kReportLines) {
            output.WriteLine(line);
        }
        return output;
    }

    // Only the password varies between tests; the remote name contains spaces and a '#' to
    // exercise name handling.
    PublishResult PublishAs(const std::string& password, TextOutput& output) const {
        return Publish({.programDirectory = programDir().string(),
                        .outputPath = outputPath(),
                        .remoteName = kRemoteName,
                        .webPassword = password},
                       output);
    }

    std::string LocalOutput() const { return test::ReadWholeFile(outputPath()); }

    // Builds the expected content of a failed run: the report followed by the explanation lines
    // Publish appends.
    static std::vector<std::string> ReportThen(const std::vector<std::string>& more) {
        std::vector<std::string> lines = kReportLines;
        lines.insert(lines.end(), more.begin(), more.end());
        return lines;
    }

    test::TempDir dir_;
};

// The setup file is found whatever the letter case of its name.
TEST_F(PublishTest, PublishesTheClosedReportUnchanged) {
    // Each spelling gets a fresh program directory so only one setup file exists, and the earlier
    // upload is removed so the check sees this iteration's file.
    for (const std::string name : {"Plotwren_autoweb.txt", "PLOTWREN_AUTOWEB.TXT"}) {
        SCOPED_TRACE(name);
        fs::remove_all(programDir());
        fs::create_directories(programDir());
        fs::remove_all(home() / "web" / kRemoteName);
        FtpTestServer server(account(), eventLog());
        // The first setup line is the running server's URL, known only once the server is
        // constructed.
        WriteSetup(server.Url() + "\r\nweb\r\nwren\r\n", name);
        TextOutput output = FinishedOutput();

        EXPECT_EQ(PublishAs(kPassword, output).outcome, PublishOutcome::Published);

        // The server is stopped before the uploaded copy is read back.
        server.Stop();
        EXPECT_FALSE(output.IsOpen());
        EXPECT_EQ(LocalOutput(), CrLfLines(kReportLines));
        EXPECT_EQ(test::ReadWholeFile(home() / "web" / kRemoteName), CrLfLines(kReportLines));
    }
}

// An empty directory line means the file goes straight into the login directory, not into "web".
TEST_F(PublishTest, EmptyDirectoryLineStoresInTheLoginDirectory) {
    FtpTestServer server(account(), eventLog());
    WriteSetup(server.Url() + "\r\n\r\nwren\r\n");
    TextOutput output = FinishedOutput();

    EXPECT_EQ(PublishAs(kPassword, output).outcome, PublishOutcome::Published);

    server.Stop();
    EXPECT_EQ(test::ReadWholeFile(home() / kRemoteName), CrLfLines(kReportLines));
    EXPECT_FALSE(fs::exists(home() / "web" / kRemoteName));
}

// Each failure leaves the published-or-not report with the lines that explain it, and never
// the password, neither in the file nor on the screen.
TEST_F(PublishTest, FailedPublishingIsReportedInTheOutputFile) {
    struct Case {
        std::string name;
        std::optional<std::string> setup; // nullopt: no setup file
        std::string password;
        std::vector<std::string> linesAfterReport;
        std::string reason;
    };
    // Publish writes this line into the report itself when the setup file is absent, ahead of "FTP
    // put failed".
    const std::string setupPath = (programDir() / "Plotwren_autoweb.txt").string();
    const std::string notFound = "File not found: " + setupPath;
    // "SERVER" stands for the test server's line.
    const std::vector<Case> cases = {
        {"wrong password",
         "SERVER\r\nweb\r\nwren\r\n",
         "not-the-password",
         {"FTP put failed"},
         "Access denied: 530"},
        {"missing remote directory",
         "SERVER\r\nno-such-dir\r\nwren\r\n",
         kPassword,
         {"FTP put failed"},
         "QUOT command failed with 550"},
        {"empty user",
         "SERVER\r\nweb\r\n\r\n",
         kPassword,
         {"FTP put failed"},
         "no FTP user is named"},
        {"no setup file",
         std::nullopt,
         kPassword,
         {notFound, "FTP put failed"},
         "the publishing setup file " + setupPath + " was not found"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(programDir());
        fs::create_directories(programDir());
        FtpTestServer server(account(), eventLog());
        if (c.setup) {
            // The placeholder is replaced with the live server's URL before the setup file is
            // written.
            WriteSetup(test::Replaced(*c.setup, "SERVER", server.Url()));
        }
        TextOutput output = FinishedOutput();

        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        const PublishResult result = PublishAs(c.password, output);
        // Output on both streams is joined; the test expects it empty, so failures are reported
        // only through the file and the result.
        const std::string printed =
            ::testing::internal::GetCapturedStdout() + ::testing::internal::GetCapturedStderr();

        EXPECT_EQ(result.outcome, PublishOutcome::Failed);
        EXPECT_EQ(result.reason, c.reason);
        EXPECT_FALSE(output.IsOpen());
        // Each failure appends its explanation after the report, and the file stays closed.
        EXPECT_EQ(LocalOutput(), CrLfLines(ReportThen(c.linesAfterReport)));
        EXPECT_EQ(printed, "");
        // The server is stopped before checking that no copy landed in either the login directory
        // or "web".
        server.Stop();
        EXPECT_FALSE(fs::exists(home() / kRemoteName));
        EXPECT_FALSE(fs::exists(home() / "web" / kRemoteName));
    }
}

// A setup file that names no user is a run-time error: nothing is written, nothing sent, and
// the caller's error handler closes the files.
TEST_F(PublishTest, ShortSetupFileIsAnErrorBeforeAnythingIsWritten) {
    // Each setup has fewer than three lines, so Publish throws instead of returning a Failed
    // result.
    for (const std::string setup : {"", "SERVER\r\n", "SERVER\r\nweb\r\n"}) {
        SCOPED_TRACE(::testing::PrintToString(setup));
        // The event log is cleared so Events() reflects only this iteration's server.
        fs::remove(eventLog());
        FtpTestServer server(account(), eventLog());
        WriteSetup(test::Replaced(setup, "SERVER", server.Url()));
        TextOutput output = FinishedOutput();

        std::string message;
        try {
            PublishAs(kPassword, output);
            ADD_FAILURE() << "no error";
        } catch (const RunError& error) {
            message = error.what();
        }

        EXPECT_NE(message.find("Plotwren_autoweb.txt"), std::string::npos) << message;
        // The error message must name the setup file yet never contain the password.
        EXPECT_EQ(message.find(kPassword), std::string::npos) << message;
        // Publish threw, so the test closes the output itself, as the caller's error handler
        // would.
        output.Close();
        // The report is unchanged: no explanation lines were appended.
        EXPECT_EQ(LocalOutput(), CrLfLines(kReportLines));
        server.Stop();
        // An empty event list shows the server saw nothing, so nothing was sent.
        EXPECT_TRUE(server.Events().empty());
    }
}

} // namespace
} // namespace rill::windowexport
