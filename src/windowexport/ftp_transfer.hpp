#pragma once

#include <string>

#include "windowexport/ftp_upload.hpp"

// One try at storing a file on an FTP or SFTP server, through the platform's client.
namespace rill::windowexport::ftp {

enum class AttemptOutcome { Stored, RetryableFailure, Failed };

struct AttemptResult {
    AttemptOutcome outcome = AttemptOutcome::Failed;
    std::string reason;
};

// RetryableFailure: the server was not reached or turned the login down. A failure to set up
// the client throws RunError.
// `endpoint` is the request's server line as ParseFtpServer read it.
AttemptResult AttemptUpload(const FtpEndpoint& endpoint, const UploadRequest& request);

} // namespace rill::windowexport::ftp
