#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace rill::windowexport {

// The outcome of an upload: stored, or not and why (the FTP client's text with the server's reply,
// a setting that cannot work, a local file that cannot be read). The reason never holds the
// password.
struct UploadResult {
    bool stored = false;
    std::string reason;
};

// How the file travels: plain FTP in active mode; FTP over explicit TLS (AUTH TLS, protected
// data connections) in passive mode, which NAT devices can follow; or SFTP, the file transfer
// of SSH.
enum class TransferProtocol { Ftp, Ftps, Sftp };

// The server a publishing setup file names, and how to reach it: "host" or "ftp://host[:port]",
// "ftps://host[:port]" or "sftp://host[:port]", the scheme in any letter case; the port is 21
// (22 for SFTP) unless given.
struct FtpEndpoint {
    std::string host;
    std::string port = "21";
    TransferProtocol protocol = TransferProtocol::Ftp;
};

// nullopt when the line names no server in one of those forms.
std::optional<FtpEndpoint> ParseFtpServer(std::string_view serverLine);

// The password argument that asks for SSH key authentication instead of a password.
inline constexpr std::string_view kSshKeyPassword = "-";

// One file to store on a server: where, as whom, and which file under which name.
struct UploadRequest {
    std::string ftpServer;         // a server line as ParseFtpServer reads it
    std::string ftpDirectory = {}; // empty: the login directory
    std::string ftpUser;
    std::string webPassword; // over SFTP, kSshKeyPassword logs in with the user's key
    std::string localPath;
    std::string remoteName;
    // Over TLS: the CA bundle that checks the server's certificate (empty: the system's CAs).
    // Over SFTP: the known_hosts file that holds the server's host key (empty: the user's).
    std::string trustFile = {};
};

// Stores the file `localPath` on the server `ftpServer` under `remoteName`, exactly as typed, in
// binary. When `ftpDirectory` is not empty the server must accept a change to it first (for
// SFTP: the file goes into that directory, relative to the login directory unless it starts
// with '/'), or nothing is stored. `trustFile` checks the server before the user and password
// are sent: over TLS the server's certificate must pass the check against the CA bundle
// `trustFile`, or the system's trusted CAs when it is empty; over SFTP the server's host key
// must be the one that the known_hosts file `trustFile` (or the user's ~/.ssh/known_hosts)
// holds for it. Over SFTP a password of kSshKeyPassword logs in with the user's key from
// ~/.ssh. A refused connection or login is tried once more at once; no connection for 35 s, no
// reply or no progress for 30 s fails the upload.
// An upload failure of any kind (including an empty server or user, or an unreadable local
// file) is a result that is not stored; only a failure to set up the transfer library throws
// RunError. Nothing is printed.
UploadResult FtpUpload(const UploadRequest& request);

} // namespace rill::windowexport
