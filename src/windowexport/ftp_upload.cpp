#include "windowexport/ftp_upload.hpp"

#include <algorithm>
#include <string>

#include "windowexport/ftp_transfer.hpp"

namespace rill::windowexport {

namespace {

// A refused connection or login is tried once more; nothing else is retried.
constexpr int kAttempts = 2;

bool IsDigits(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Scheme names are compared without regard to letter case; ours are plain ASCII.
bool EqualsIgnoringAsciiCase(std::string_view text, std::string_view lowerCase) {
    return text.size() == lowerCase.size() &&
           std::equal(text.begin(), text.end(), lowerCase.begin(), [](char a, char b) {
               return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
           });
}

} // namespace

std::optional<FtpEndpoint> ParseFtpServer(std::string_view serverLine) {
    FtpEndpoint endpoint;
    std::string_view rest = serverLine;
    if (const auto schemeEnd = rest.find("://"); schemeEnd != std::string_view::npos) {
        const std::string_view scheme = rest.substr(0, schemeEnd);
        if (EqualsIgnoringAsciiCase(scheme, "ftps")) {
            endpoint.protocol = TransferProtocol::Ftps;
        } else if (EqualsIgnoringAsciiCase(scheme, "sftp")) {
            endpoint.protocol = TransferProtocol::Sftp;
            endpoint.port = "22";
        } else if (!EqualsIgnoringAsciiCase(scheme, "ftp")) {
            return std::nullopt;
        }
        rest.remove_prefix(schemeEnd + 3);
    }
    if (rest.ends_with('/')) {
        rest.remove_suffix(1);
    }
    // A port after the last colon, unless the colon belongs to a bare IPv6 address.
    const auto colon = rest.rfind(':');
    const bool bracketed = rest.starts_with('[');
    if (colon != std::string_view::npos &&
        (bracketed ? rest[colon - 1] == ']' : rest.find(':') == colon)) {
        if (!IsDigits(rest.substr(colon + 1))) {
            return std::nullopt;
        }
        endpoint.port = std::string(rest.substr(colon + 1));
        rest = rest.substr(0, colon);
    }
    if (rest.empty()) {
        return std::nullopt;
    }
    endpoint.host = std::string(rest);
    return endpoint;
}

UploadResult FtpUpload(const UploadRequest& request) {
    // Without a server or a user there is nothing to log in to: fail without connecting. A
    // line break in the directory would end the CWD command and start another one.
    if (request.ftpServer.empty()) {
        return {false, "no FTP server is named"};
    }
    const std::optional<FtpEndpoint> endpoint = ParseFtpServer(request.ftpServer);
    if (!endpoint) {
        return {false, "the FTP server " + request.ftpServer + " is not a host name"};
    }
    if (request.ftpUser.empty()) {
        return {false, "no FTP user is named"};
    }
    if (request.ftpDirectory.find_first_of("\r\n") != std::string::npos) {
        return {false, "the FTP directory holds a line break"};
    }
    ftp::AttemptResult result;
    for (int attempt = 1; attempt <= kAttempts; ++attempt) {
        result = ftp::AttemptUpload(*endpoint, request);
        if (result.outcome != ftp::AttemptOutcome::RetryableFailure) {
            break;
        }
    }
    return {result.outcome == ftp::AttemptOutcome::Stored, result.reason};
}

} // namespace rill::windowexport
