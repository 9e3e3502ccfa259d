#pragma once

#include <string>
#include <string_view>

namespace rill {
class TextOutput;
}

namespace rill::windowexport {

// Names the server, directory and user that the finished report is published to.
inline constexpr const char* kAutowebSetupFileName = "Plotwren_autoweb.txt";

struct AutowebSettings {
    std::string ftpServer;    // "host", "ftp://host[:port]", "ftps://host[:port]" or "sftp://..."
    std::string ftpDirectory; // empty: store in the login directory
    std::string ftpUser;
    // Optional fourth line: the CA bundle that checks an ftps:// server, or the known_hosts file
    // that checks an sftp:// server's host key.
    std::string trustFile = {};

    bool operator==(const AutowebSettings&) const = default;
};

// The first three lines of the publishing setup file, untrimmed, and the optional fourth (lines
// end at CR, LF or CR LF; a leading byte-order mark is dropped; further lines are ignored). Throws
// RunError naming `path` when there are fewer than three lines.
AutowebSettings AutowebSettingsFromText(std::string_view content, const std::string& path);

enum class PublishOutcome { Published, Failed };

struct PublishResult {
    PublishOutcome outcome = PublishOutcome::Failed;
    std::string reason; // why it failed: the missing setup file, or the upload's reason
};

// The finished output file of a run and how it is published.
struct PublishRequest {
    std::string programDirectory; // holds the publishing setup file
    std::string outputPath;
    std::string remoteName;
    std::string webPassword;
};

// Publishes the finished output file at the end of a run. `output` is still open; THE_END has
// been written. Reads the publishing setup file of the program directory, or writes a
// "File not found: " line when there is none; commits the output; uploads it as `remoteName`;
// waits half a second; and adds "FTP put failed" to the end of the file when the upload did
// not succeed.
// A setup file with fewer than three lines throws RunError before anything is written.
PublishResult Publish(const PublishRequest& request, TextOutput& output);

} // namespace rill::windowexport
