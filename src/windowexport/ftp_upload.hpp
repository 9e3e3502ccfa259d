#pragma once

#include <string>

namespace rill {

// The outcome of an upload: stored, or not and why (libcurl's text with the server's reply,
// a setting that cannot work, a local file that cannot be read). The reason never holds the
// password.
struct UploadResult {
    bool stored = false;
    std::string reason;
};

// Stores the local file on the FTP server `ftpServer` (port 21) under `remoteName`, exactly as
// typed, in binary, over an active-mode data connection. When `ftpDirectory` is not empty the
// server must accept a change to it first, or nothing is stored. A refused connection or login
// is tried once more at once; no reply or no progress for 30 s fails the upload.
// An FTP failure of any kind (including an empty server or user, or an unreadable local file)
// is a result that is not stored; only a failure to set up the FTP library throws RunError.
// Nothing is printed.
UploadResult FtpUpload(const std::string& ftpServer,
                       const std::string& ftpUser,
                       const std::string& webPassword,
                       const std::string& localPath,
                       const std::string& remoteName,
                       const std::string& ftpDirectory);

} // namespace rill
