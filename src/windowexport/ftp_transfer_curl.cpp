// Uploads through libcurl: FTP, FTP over TLS and SFTP.
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <pwd.h>
#include <string>
#include <string_view>
#include <system_error>
#include <unistd.h>

#include <curl/curl.h>

#include "common/run_error.hpp"
#include "windowexport/curl_library.hpp"
#include "windowexport/ftp_transfer.hpp"

namespace rill::windowexport::ftp {

namespace {

// No reply, no accepted data connection and no progress for this long fail the upload.
constexpr long kSendTimeoutSeconds = 30;
// libcurl's connect phase takes in an FTP server's greeting. A few seconds more than the reply
// timeout, so that a server that took the connection and then stays silent always fails as
// "server response timeout", never as whichever of two equal timeouts fired first.
constexpr long kConnectTimeoutSeconds = kSendTimeoutSeconds + 5;
// Fewer bytes per second than this, for the whole send timeout, counts as no progress.
constexpr long kLowSpeedBytesPerSecond = 1;

// libcurl's process-wide state: set up by the first upload, released when the process ends.
class CurlGlobal {
public:
    CurlGlobal() {
        const CURLcode code = curl_global_init(CURL_GLOBAL_DEFAULT);
        if (code != CURLE_OK) {
            throw RunError(std::string("Cannot initialise libcurl: ") + curl_easy_strerror(code));
        }
    }
    CurlGlobal(const CurlGlobal&) = delete;
    CurlGlobal& operator=(const CurlGlobal&) = delete;
    ~CurlGlobal() { curl_global_cleanup(); }
};

void EnsureCurlGlobal() {
    static const CurlGlobal global;
}

struct EasyDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;

struct UrlDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlDeleter>;

struct StringListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using StringList = std::unique_ptr<curl_slist, StringListDeleter>;

struct CurlTextDeleter {
    void operator()(char* text) const { curl_free(text); }
};
using CurlText = std::unique_ptr<char, CurlTextDeleter>;

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using InputFile = std::unique_ptr<std::FILE, FileCloser>;

// Every libcurl call that can only fail through a broken or incomplete library (unknown
// option, protocol not built in, no memory) goes through here.
void Check(CURLcode code, const char* what) {
    if (code != CURLE_OK) {
        throw RunError(std::string("Cannot set up the upload (") + what +
                       "): " + curl_easy_strerror(code));
    }
}

void CheckUrl(CURLUcode code, const char* what) {
    if (code != CURLUE_OK) {
        throw RunError(std::string("Cannot set up the upload (") + what +
                       "): " + curl_url_strerror(code));
    }
}

// Every byte of the text but letters, digits, -._~ and (when kept) '/' percent-escaped, so that
// libcurl decodes it back into the exact text: blanks, '#', '%', '?' and '\' reach the server
// as typed.
enum class Slashes { Escaped, Kept };

std::string Escaped(CURL* easy, std::string_view text, Slashes slashes) {
    std::string escaped;
    std::size_t start = 0;
    while (true) {
        const std::size_t end =
            slashes == Slashes::Kept ? std::min(text.find('/', start), text.size()) : text.size();
        // A length of 0 would make libcurl measure the text itself, past the piece.
        const std::string_view piece = text.substr(start, end - start);
        if (!piece.empty()) {
            const CurlText part(
                curl_easy_escape(easy, piece.data(), static_cast<int>(piece.size())));
            if (!part) {
                throw RunError("Cannot set up the upload: libcurl cannot escape the remote name");
            }
            escaped += part.get();
        }
        if (end == text.size()) {
            return escaped;
        }
        escaped += '/';
        start = end + 1;
    }
}

// The path part of the URL. FTP: "/<remote name>" (the directory is changed to by a command of
// its own). SFTP: the file in the directory, which is relative to the login directory ("/~/")
// unless it starts with '/'.
std::string UrlPath(CURL* easy, TransferProtocol protocol, const UploadRequest& request) {
    const std::string name = Escaped(easy, request.remoteName, Slashes::Escaped);
    if (protocol != TransferProtocol::Sftp) {
        return "/" + name;
    }
    std::string_view directory = request.ftpDirectory;
    const bool absolute = directory.starts_with('/');
    while (directory.ends_with('/')) {
        directory.remove_suffix(1);
    }
    std::string path = absolute ? std::string() : std::string("/~");
    if (!directory.empty()) {
        if (!absolute) {
            path += '/';
        }
        path += Escaped(easy, directory, Slashes::Kept);
    }
    return path + "/" + name;
}

// <scheme>://<host>:<port><path>. nullptr when the host is not a host name.
UrlHandle BuildUrl(const FtpEndpoint& endpoint, const std::string& path) {
    UrlHandle url(curl_url());
    if (!url) {
        throw RunError("Cannot set up the upload: libcurl has no memory for a URL");
    }
    const char* scheme = endpoint.protocol == TransferProtocol::Sftp ? "sftp" : "ftp";
    CheckUrl(curl_url_set(url.get(), CURLUPART_SCHEME, scheme, 0), "scheme");
    const CURLUcode hostCode = curl_url_set(url.get(), CURLUPART_HOST, endpoint.host.c_str(), 0);
    if (hostCode == CURLUE_OUT_OF_MEMORY) {
        CheckUrl(hostCode, "server name");
    }
    if (hostCode != CURLUE_OK) {
        return nullptr;
    }
    if (curl_url_set(url.get(), CURLUPART_PORT, endpoint.port.c_str(), 0) != CURLUE_OK) {
        return nullptr;
    }
    CheckUrl(curl_url_set(url.get(), CURLUPART_PATH, path.c_str(), 0), "remote name");
    return url;
}

// A failure that happened before the server let us in: no TCP connection (host unknown,
// refused, or no answer to the connection request) or the login was turned down. A server
// that accepted the connection and then stayed silent is not tried again.
bool IsConnectionOrLoginFailure(CURL* easy, CURLcode code) {
    switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_LOGIN_DENIED:
        return true;
    case CURLE_OPERATION_TIMEDOUT: {
        curl_off_t connectMicroseconds = 0;
        return curl_easy_getinfo(easy, CURLINFO_CONNECT_TIME_T, &connectMicroseconds) == CURLE_OK &&
               connectMicroseconds == 0;
    }
    default:
        return false;
    }
}

// libcurl's text for a failed transfer: its detailed message when it left one, else the text
// of the code, and the server's last reply code when it sent one that the text does not name.
std::string FailureText(CURL* easy, CURLcode code, const char* details) {
    std::string text = details[0] != '\0' ? details : curl_easy_strerror(code);
    long reply = 0;
    if (curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &reply) == CURLE_OK && reply != 0 &&
        text.find(std::to_string(reply)) == std::string::npos) {
        text += " (server reply " + std::to_string(reply) + ")";
    }
    return text;
}

// The user's own folder: $HOME, or the account's home when the scheduler set none.
std::filesystem::path HomeDirectory() {
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0') {
        return home;
    }
    if (const passwd* account = ::getpwuid(::geteuid());
        account != nullptr && account->pw_dir != nullptr) {
        return account->pw_dir;
    }
    return {};
}

// The private keys that key authentication looks for in ~/.ssh, in this order; the first one
// that exists is used (without a passphrase), with its ".pub" file when there is one.
constexpr std::array<const char*, 3> kSshKeyNames = {"id_ed25519", "id_ecdsa", "id_rsa"};

// What the host key check found; libcurl calls CheckHostKey after comparing the server's key
// with the known_hosts file, before any authentication.
struct HostKeyCheck {
    bool called = false;
    curl_khmatch match = CURLKHMATCH_MISSING;
};

int CheckHostKey(CURL* /*easy*/,
                 const curl_khkey* /*knownKey*/,
                 const curl_khkey* /*foundKey*/,
                 curl_khmatch match,
                 void* data) {
    auto* check = static_cast<HostKeyCheck*>(data);
    check->called = true;
    check->match = match;
    return match == CURLKHMATCH_OK ? CURLKHSTAT_FINE : CURLKHSTAT_REJECT;
}

// The SFTP session's settings that are not the URL's: the host key check against the
// known_hosts file and the login by password or by key. A Failed result when they cannot work.
std::optional<AttemptResult> SetUpSsh(CURL* h,
                                      const FtpEndpoint& endpoint,
                                      const UploadRequest& request,
                                      const std::string& knownHosts,
                                      HostKeyCheck& check) {
    const std::filesystem::path sshDirectory = HomeDirectory() / ".ssh";
    // Without the file there is nothing to check the server against: nothing is sent.
    if (std::FILE* probe = std::fopen(knownHosts.c_str(), "r"); probe != nullptr) {
        std::fclose(probe);
    } else {
        return AttemptResult{AttemptOutcome::Failed,
                             "cannot check the SSH host key of " + endpoint.host + ": " +
                                 knownHosts + ": " + std::system_category().message(errno)};
    }
    Check(curl_easy_setopt(h, CURLOPT_SSH_KNOWNHOSTS, knownHosts.c_str()), "known hosts");
    const curl_sshkeycallback callback = CheckHostKey;
    Check(curl_easy_setopt(h, CURLOPT_SSH_KEYFUNCTION, callback), "host key check");
    Check(curl_easy_setopt(h, CURLOPT_SSH_KEYDATA, &check), "host key check data");
    Check(curl_easy_setopt(h, CURLOPT_USERNAME, request.ftpUser.c_str()), "user");

    if (request.webPassword != kSshKeyPassword) {
        Check(curl_easy_setopt(h,
                               CURLOPT_SSH_AUTH_TYPES,
                               static_cast<long>(CURLSSH_AUTH_PASSWORD | CURLSSH_AUTH_KEYBOARD)),
              "login by password");
        Check(curl_easy_setopt(h, CURLOPT_PASSWORD, request.webPassword.c_str()), "password");
        return std::nullopt;
    }
    for (const char* name : kSshKeyNames) {
        const std::filesystem::path key = sshDirectory / name;
        std::error_code error;
        if (!std::filesystem::is_regular_file(key, error)) {
            continue;
        }
        std::filesystem::path publicKey = key;
        publicKey += ".pub";
        // An empty public key file name lets libssh2 derive the key from the private one.
        const std::string publicKeyFile =
            std::filesystem::is_regular_file(publicKey, error) ? publicKey.string() : "";
        Check(
            curl_easy_setopt(h, CURLOPT_SSH_AUTH_TYPES, static_cast<long>(CURLSSH_AUTH_PUBLICKEY)),
            "login by key");
        Check(curl_easy_setopt(h, CURLOPT_SSH_PRIVATE_KEYFILE, key.c_str()), "private key");
        Check(curl_easy_setopt(h, CURLOPT_SSH_PUBLIC_KEYFILE, publicKeyFile.c_str()), "public key");
        return std::nullopt;
    }
    return AttemptResult{AttemptOutcome::Failed,
                         "no SSH key for the login by key: none of id_ed25519, id_ecdsa, id_rsa "
                         "is in " +
                             sshDirectory.string()};
}

// Why the host key check refused the server, in words; empty when it did not refuse.
std::string HostKeyRefusal(const HostKeyCheck& check,
                           const FtpEndpoint& endpoint,
                           const std::string& knownHosts) {
    if (!check.called || check.match == CURLKHMATCH_OK) {
        return {};
    }
    const std::string server = endpoint.host + " port " + endpoint.port;
    if (check.match == CURLKHMATCH_MISMATCH) {
        return "the SSH host key of " + server + " is not the one that " + knownHosts +
               " holds for it (the server's key changed, or another server answers); nothing "
               "was sent";
    }
    return "the SSH host key of " + server + " is unknown: " + knownHosts +
           " holds no key for it; nothing was sent";
}

// The FTP session's settings that are not the URL's: the user and password, TLS, the data
// connection's mode, and the directory change.
void SetUpFtp(CURL* h,
              const FtpEndpoint& endpoint,
              const UploadRequest& request,
              const curl_slist* beforeTransfer) {
    Check(curl_easy_setopt(h, CURLOPT_USERNAME, request.ftpUser.c_str()), "user");
    Check(curl_easy_setopt(h, CURLOPT_PASSWORD, request.webPassword.c_str()), "password");
    if (endpoint.protocol == TransferProtocol::Ftps) {
        // AUTH TLS before the user and password, every data connection protected, and the
        // server's certificate checked (by the system's CAs or the named bundle). Passive mode:
        // the client opens the data connections.
        Check(curl_easy_setopt(h, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL)), "TLS");
        Check(curl_easy_setopt(h, CURLOPT_FTPSSLAUTH, static_cast<long>(CURLFTPAUTH_TLS)),
              "AUTH TLS");
        Check(curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L), "certificate check");
        Check(curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L), "host name check");
        if (!request.trustFile.empty()) {
            Check(curl_easy_setopt(h, CURLOPT_CAINFO, request.trustFile.c_str()), "CA bundle");
        }
    } else {
        // Active mode: the server connects back to the address of our control connection.
        Check(curl_easy_setopt(h, CURLOPT_FTPPORT, "-"), "active mode");
    }
    Check(curl_easy_setopt(h, CURLOPT_FTP_FILEMETHOD, static_cast<long>(CURLFTPMETHOD_NOCWD)),
          "file method");
    if (beforeTransfer != nullptr) {
        Check(curl_easy_setopt(h, CURLOPT_QUOTE, beforeTransfer), "directory change");
    }
    Check(curl_easy_setopt(h, CURLOPT_TRANSFERTEXT, 0L), "binary");
}

} // namespace

AttemptResult AttemptUpload(const FtpEndpoint& endpoint, const UploadRequest& request) {
    LoadLibcurl();
    EnsureCurlGlobal();
    std::error_code sizeError;
    const auto size = std::filesystem::file_size(request.localPath, sizeError);
    const InputFile input(std::fopen(request.localPath.c_str(), "rb"));
    if (sizeError || !input) {
        const int error = sizeError ? sizeError.value() : errno;
        return {AttemptOutcome::Failed,
                "cannot read " + request.localPath + ": " + std::system_category().message(error)};
    }

    const EasyHandle easy(curl_easy_init());
    if (!easy) {
        throw RunError("Cannot set up the upload: curl_easy_init failed");
    }
    CURL* const h = easy.get();
    const bool sftp = endpoint.protocol == TransferProtocol::Sftp;
    const UrlHandle url = BuildUrl(endpoint, UrlPath(h, endpoint.protocol, request));
    if (!url) {
        return {AttemptOutcome::Failed, "the FTP server " + endpoint.host + " is not a host name"};
    }

    // Changing to the directory is a command of its own, sent with the directory exactly as
    // typed (it may hold '/'); when the server refuses it the transfer stops before STOR.
    StringList beforeTransfer;
    if (!sftp && !request.ftpDirectory.empty()) {
        const std::string command = "CWD " + request.ftpDirectory;
        beforeTransfer.reset(curl_slist_append(nullptr, command.c_str()));
        if (!beforeTransfer) {
            throw RunError("Cannot set up the upload: libcurl has no memory for a command");
        }
    }

    Check(curl_easy_setopt(h, CURLOPT_CURLU, url.get()), "URL");
    Check(curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, sftp ? "sftp" : "ftp"), "protocols");
    // Never through a proxy named in the environment.
    Check(curl_easy_setopt(h, CURLOPT_PROXY, ""), "proxy");
    Check(curl_easy_setopt(h, CURLOPT_NETRC, static_cast<long>(CURL_NETRC_IGNORED)), "netrc");
    Check(curl_easy_setopt(h, CURLOPT_VERBOSE, 0L), "verbose");
    Check(curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L), "nosignal");
    Check(curl_easy_setopt(h, CURLOPT_NOPROGRESS, 1L), "noprogress");

    // A new connection of our own, nothing kept for later and no name cache.
    Check(curl_easy_setopt(h, CURLOPT_FRESH_CONNECT, 1L), "fresh connect");
    Check(curl_easy_setopt(h, CURLOPT_FORBID_REUSE, 1L), "forbid reuse");
    Check(curl_easy_setopt(h, CURLOPT_DNS_CACHE_TIMEOUT, 0L), "name cache");

    HostKeyCheck hostKeyCheck;
    const std::string knownHosts = request.trustFile.empty()
                                       ? (HomeDirectory() / ".ssh" / "known_hosts").string()
                                       : request.trustFile;
    if (sftp) {
        if (auto refused = SetUpSsh(h, endpoint, request, knownHosts, hostKeyCheck)) {
            return *refused;
        }
    } else {
        SetUpFtp(h, endpoint, request, beforeTransfer.get());
    }
    // A missing remote directory fails the upload; it is never created.
    Check(curl_easy_setopt(
              h, CURLOPT_FTP_CREATE_MISSING_DIRS, static_cast<long>(CURLFTP_CREATE_DIR_NONE)),
          "create dirs");

    Check(curl_easy_setopt(h, CURLOPT_UPLOAD, 1L), "upload");
    Check(curl_easy_setopt(h, CURLOPT_READDATA, input.get()), "input");
    Check(curl_easy_setopt(h, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(size)),
          "file size");

    Check(curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds), "connect timeout");
    Check(curl_easy_setopt(h, CURLOPT_SERVER_RESPONSE_TIMEOUT, kSendTimeoutSeconds),
          "response timeout");
    Check(curl_easy_setopt(h, CURLOPT_ACCEPTTIMEOUT_MS, kSendTimeoutSeconds * 1000L),
          "accept timeout");
    Check(curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, kLowSpeedBytesPerSecond), "low speed limit");
    Check(curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, kSendTimeoutSeconds), "low speed time");

    char details[CURL_ERROR_SIZE] = {};
    Check(curl_easy_setopt(h, CURLOPT_ERRORBUFFER, details), "error text");
    const CURLcode code = curl_easy_perform(h);
    if (code == CURLE_OK) {
        return {AttemptOutcome::Stored, {}};
    }
    if (code == CURLE_OUT_OF_MEMORY || code == CURLE_UNSUPPORTED_PROTOCOL ||
        code == CURLE_NOT_BUILT_IN) {
        Check(code, "transfer");
    }
    if (sftp) {
        if (std::string refusal = HostKeyRefusal(hostKeyCheck, endpoint, knownHosts);
            !refusal.empty()) {
            return {AttemptOutcome::Failed, std::move(refusal)};
        }
    }
    return {IsConnectionOrLoginFailure(h, code) ? AttemptOutcome::RetryableFailure
                                                : AttemptOutcome::Failed,
            FailureText(h, code, details)};
}

} // namespace rill::windowexport::ftp
