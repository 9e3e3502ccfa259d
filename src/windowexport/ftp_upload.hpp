#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace rill {

// The outcome of an upload: stored, or not and why (the FTP client's text with the server's reply,
// a setting that cannot work, a local file that cannot be read). The reason never holds the
// password.
struct UploadResult {
    bool stored = false;
    std::string reason;
};

// The server a publishing setup file names, and how to reach it: "host" or "ftp://host[:port]"
// is plain FTP in active mode, "ftps://host[:port]" FTP over explicit TLS (AUTH TLS, protected
// data connections) in passive mode, which NAT devices can follow; the port is 21 unless given.
struct FtpEndpoint {
    std::string host;
    std::string port = "21";
    bool tls = false;
};

// nullopt when the line names no server in one of those forms.
std::optional<FtpEndpoint> ParseFtpServer(std::string_view serverLine);

// Stores the local file on the FTP server `ftpServer` under `remoteName`, exactly as typed, in
// binary. When `ftpDirectory` is not empty the server must accept a change to it first, or
// nothing is stored. Over TLS the server's certificate must pass the check against the
// system's trusted CAs, or against the CA bundle file `caFile` when it is named, before the
// user and password are sent. A refused connection or login is tried once more at once; no
// reply or no progress for 30 s fails the upload.
// An FTP failure of any kind (including an empty server or user, or an unreadable local file)
// is a result that is not stored; only a failure to set up the FTP library throws RunError.
// Nothing is printed.
UploadResult FtpUpload(const std::string& ftpServer,
                       const std::string& ftpUser,
                       const std::string& webPassword,
                       const std::string& localPath,
                       const std::string& remoteName,
                       const std::string& ftpDirectory,
                       const std::string& caFile = {});

} // namespace rill
