/*
 * Reads the publishing setup file into settings, uploads the finished output file with them, and
 * records a failed upload in that output. AutowebSettingsFromText turns the file's text into
 * settings. Publish looks the file up, commits the output, calls FtpUpload, waits, then closes the
 * output for either outcome.
 */
#include "windowexport/publishing.hpp"

#include <chrono>
#include <optional>
#include <thread>

#include "common/run_error.hpp"
#include "common/text.hpp"
#include "common/text_file.hpp"
#include "common/text_output.hpp"
#include "platform/platform.hpp"
#include "windowexport/ftp_upload.hpp"

namespace rill::windowexport {

namespace {

// Three lines are required; ReadLines is asked for one more so that the optional trust file line
// can be read.
constexpr std::size_t kSettingLines = 3;
// The server is given this long after an upload before the run goes on, whatever the result.
constexpr std::chrono::milliseconds kPauseAfterUpload{500};

void PauseAfterUpload() {
    const auto until = std::chrono::steady_clock::now() + kPauseAfterUpload;
    // The sleep is repeated should it return before the deadline; steady_clock does not follow
    // changes to the system clock.
    while (std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_until(until);
    }
}

} // namespace

AutowebSettings AutowebSettingsFromText(std::string_view content, const std::string& path) {
    const auto lines = ReadLines(content, kSettingLines + 1);
    if (lines.size() < kSettingLines) {
        throw RunError("Publishing setup file " + path +
                       " must hold three lines (FTP server, directory, user)");
    }
    // With exactly three lines the trust file is left empty.
    return AutowebSettings{
        lines[0], lines[1], lines[2], lines.size() > kSettingLines ? lines[3] : std::string()};
}

PublishResult Publish(const PublishRequest& request, TextOutput& output) {
    const std::optional<std::string> found =
        platform::FindFileIgnoringCase(request.programDirectory, kAutowebSetupFileName);
    AutowebSettings settings;
    std::string missing;
    // A file that is found but has fewer than three lines throws here, before anything is
    // committed or uploaded.
    if (found) {
        settings = AutowebSettingsFromText(ReadTextFile(*found), *found);
    } else {
        // Publishing still goes on with empty settings; the upload then fails and says so.
        missing = platform::JoinPath(request.programDirectory, kAutowebSetupFileName);
        output.WriteLine("File not found: " + missing);
    }
    // The file is complete and in place before it is sent.
    output.Commit();

    const UploadResult upload = FtpUpload({
        .ftpServer = settings.ftpServer,
        .ftpDirectory = settings.ftpDirectory,
        .ftpUser = settings.ftpUser,
        .webPassword = request.webPassword,
        .localPath = request.outputPath,
        .remoteName = request.remoteName,
        .trustFile = settings.trustFile,
    });
    // Runs whether or not the upload stored the file.
    PauseAfterUpload();
    if (upload.stored) {
        output.Close();
        return {PublishOutcome::Published, {}};
    }
    // The upload has already finished, so only the local file gets this line.
    output.WriteLine("FTP put failed");
    output.Close();
    // A missing setup file is given as the reason in place of the upload's own failure text.
    return {PublishOutcome::Failed,
            missing.empty() ? upload.reason
                            : "the publishing setup file " + missing + " was not found"};
}

} // namespace rill::windowexport
