#pragma once

#include <string>

#include "windowexport/ftp_upload.hpp"

// One try at storing a file on an FTP or SFTP server, through the platform's client.
namespace rill::ftp {

enum class AttemptOutcome { Stored, RetryableFailure, Failed };

struct AttemptResult {
    AttemptOutcome outcome = AttemptOutcome::Failed;
    std::string reason;
};

// RetryableFailure: the server was not reached or turned the login down. A failure to set up
// the client throws RunError.
AttemptResult AttemptUpload(const FtpEndpoint& endpoint,
                            const std::string& ftpUser,
                            const std::string& webPassword,
                            const std::string& localPath,
                            const std::string& remoteName,
                            const std::string& ftpDirectory,
                            const std::string& trustFile);

} // namespace rill::ftp
