// Uploads through WinINet, the system's FTP client on Windows: active mode (the server
// connects back to us), binary transfers, no proxy. FTP over TLS and SFTP are not among its
// protocols.
#include <memory>
#include <string>
#include <vector>
#include <windows.h>
#include <wininet.h>

#include "common/run_error.hpp"
#include "files/wide_text.hpp"
#include "windowexport/ftp_transfer.hpp"

namespace rill::windowexport::ftp {

namespace {

// No reply and no progress for this long fail the upload.
constexpr DWORD kSendTimeoutMilliseconds = 30'000;

constexpr DWORD kChunkBytes = 64 * 1024;

struct FileCloser {
    void operator()(void* handle) const { ::CloseHandle(handle); }
};

struct InternetCloser {
    void operator()(void* handle) const { ::InternetCloseHandle(handle); }
};
using InternetHandle = std::unique_ptr<void, InternetCloser>;

// The system's text for a WinINet error, and the server's last reply where WinINet kept one.
std::string FailureText(DWORD error) {
    std::string text = wide::MessageText(error, ::GetModuleHandleW(L"wininet.dll"));
    if (text.empty()) {
        text = "WinINet error " + std::to_string(error);
    }
    DWORD replyError = 0;
    DWORD replyLength = 0;
    ::InternetGetLastResponseInfoW(&replyError, nullptr, &replyLength);
    if (replyLength > 0) {
        std::vector<wchar_t> reply(replyLength + 1);
        replyLength = static_cast<DWORD>(reply.size());
        if (::InternetGetLastResponseInfoW(&replyError, reply.data(), &replyLength) != 0) {
            std::string serverText = wide::ToUtf8(std::wstring_view(reply.data(), replyLength));
            while (!serverText.empty() &&
                   (serverText.back() == '\n' || serverText.back() == '\r')) {
                serverText.pop_back();
            }
            if (!serverText.empty()) {
                text += " (server reply: " + serverText + ")";
            }
        }
    }
    return text;
}

bool IsConnectionOrLoginFailure(DWORD error) {
    switch (error) {
    case ERROR_INTERNET_NAME_NOT_RESOLVED:
    case ERROR_INTERNET_CANNOT_CONNECT:
    case ERROR_INTERNET_LOGIN_FAILURE:
        return true;
    default:
        return false;
    }
}

void SetTimeout(HINTERNET handle, DWORD option) {
    DWORD value = kSendTimeoutMilliseconds;
    (void)::InternetSetOptionW(handle, option, &value, sizeof value);
}

} // namespace

// The request's trust file has no use here: neither protocol that it checks is available.
AttemptResult AttemptUpload(const FtpEndpoint& endpoint, const UploadRequest& request) {
    if (endpoint.protocol == TransferProtocol::Ftps) {
        return {AttemptOutcome::Failed,
                "FTP over TLS (ftps://) is not available in the Windows programs; name the "
                "server with ftp:// or run the Linux programs"};
    }
    if (endpoint.protocol == TransferProtocol::Sftp) {
        return {AttemptOutcome::Failed,
                "SFTP (sftp://) is not available in the Windows programs; name the server "
                "with ftp:// or run the Linux programs"};
    }
    // WinINet writes the names into its commands as they are: a line break would end the
    // command and start another one.
    for (const std::string* text : {&request.ftpUser, &request.webPassword, &request.remoteName}) {
        if (text->find_first_of("\r\n") != std::string::npos) {
            return {AttemptOutcome::Failed,
                    text == &request.remoteName ? "the remote name holds a line break"
                                                : "the FTP user or password holds a line break"};
        }
    }
    // Read through a handle of our own that lets the run keep its file open for writing.
    const HANDLE opened = ::CreateFileW(wide::FromUtf8(request.localPath).c_str(),
                                        GENERIC_READ,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        nullptr,
                                        OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL,
                                        nullptr);
    if (opened == INVALID_HANDLE_VALUE) {
        return {AttemptOutcome::Failed,
                "cannot read " + request.localPath + ": " + wide::ErrorText(::GetLastError())};
    }
    const std::unique_ptr<void, FileCloser> input(opened);
    const unsigned long port = endpoint.port.size() <= 5 ? std::stoul(endpoint.port) : 0;
    if (port == 0 || port > 65535) {
        return {AttemptOutcome::Failed, "the FTP port " + endpoint.port + " is not a port"};
    }

    const InternetHandle internet(
        ::InternetOpenW(L"Rillfetch", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0));
    if (!internet) {
        throw RunError("Cannot set up the FTP upload: " + FailureText(::GetLastError()));
    }
    SetTimeout(internet.get(), INTERNET_OPTION_CONNECT_TIMEOUT);
    SetTimeout(internet.get(), INTERNET_OPTION_SEND_TIMEOUT);
    SetTimeout(internet.get(), INTERNET_OPTION_RECEIVE_TIMEOUT);

    // A host in brackets is an IPv6 address, which WinINet takes without them.
    std::string host = endpoint.host;
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
    }
    const InternetHandle session(::InternetConnectW(internet.get(),
                                                    wide::FromUtf8(host).c_str(),
                                                    static_cast<INTERNET_PORT>(port),
                                                    wide::FromUtf8(request.ftpUser).c_str(),
                                                    wide::FromUtf8(request.webPassword).c_str(),
                                                    INTERNET_SERVICE_FTP,
                                                    0,
                                                    0));
    if (!session) {
        const DWORD error = ::GetLastError();
        return {IsConnectionOrLoginFailure(error) ? AttemptOutcome::RetryableFailure
                                                  : AttemptOutcome::Failed,
                FailureText(error)};
    }
    if (!request.ftpDirectory.empty() &&
        ::FtpSetCurrentDirectoryW(session.get(), wide::FromUtf8(request.ftpDirectory).c_str()) ==
            0) {
        return {AttemptOutcome::Failed, FailureText(::GetLastError())};
    }
    InternetHandle remote(::FtpOpenFileW(session.get(),
                                         wide::FromUtf8(request.remoteName).c_str(),
                                         GENERIC_WRITE,
                                         FTP_TRANSFER_TYPE_BINARY | INTERNET_FLAG_RELOAD,
                                         0));
    if (!remote) {
        return {AttemptOutcome::Failed, FailureText(::GetLastError())};
    }
    std::vector<char> buffer(kChunkBytes);
    for (;;) {
        DWORD got = 0;
        if (::ReadFile(input.get(), buffer.data(), kChunkBytes, &got, nullptr) == 0) {
            return {AttemptOutcome::Failed,
                    "cannot read " + request.localPath + ": " + wide::ErrorText(::GetLastError())};
        }
        if (got == 0) {
            break;
        }
        for (DWORD sent = 0; sent < got;) {
            DWORD written = 0;
            if (::InternetWriteFile(remote.get(), buffer.data() + sent, got - sent, &written) ==
                0) {
                return {AttemptOutcome::Failed, FailureText(::GetLastError())};
            }
            if (written == 0) {
                return {AttemptOutcome::Failed, "the server took no more data"};
            }
            sent += written;
        }
    }
    // Closing the transfer's handle ends it; a failure there is a failed upload.
    if (::InternetCloseHandle(remote.release()) == 0) {
        return {AttemptOutcome::Failed, FailureText(::GetLastError())};
    }
    return {AttemptOutcome::Stored, {}};
}

} // namespace rill::windowexport::ftp
