#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

#include "server_process.hpp"

namespace rill::test {

// The login an FTP test server accepts.
struct FtpAccount {
    std::filesystem::path home;
    std::string user;
    std::string password;
};

// tests/support/ftp_server.py run as a child process on 127.0.0.1, on a port the system picks,
// so that any user can run any number of them at once. The constructor returns once the server
// listens; the destructor stops it.
class FtpTestServer {
public:
    // An FTP server with one account that refuses passive mode.
    FtpTestServer(const FtpAccount& account, std::filesystem::path eventLog);
    // A server that accepts connections and never answers.
    explicit FtpTestServer(std::filesystem::path eventLog);

    FtpTestServer(const FtpTestServer&) = delete;
    FtpTestServer& operator=(const FtpTestServer&) = delete;
    ~FtpTestServer();

    int Port() const { return port_; }
    // The publishing setup file's server line that reaches it: "ftp://127.0.0.1:<port>".
    std::string Url() const;

    // Ends the server; afterwards every file it received is complete on disk.
    void Stop();

    // What the server saw so far, one line each: "CONNECT", each command as received (the
    // password as "***"), "RECEIVED <path>" after a completed upload.
    std::vector<std::string> Events() const;

private:
    void Start(const std::vector<std::string>& modeArguments);

    std::filesystem::path eventLog_;
    pid_t pid_ = -1;
    int port_ = 0;
};

inline constexpr const char* kVsftpdProgram = "/usr/sbin/vsftpd";

// vsftpd on 127.0.0.1, on a free port, as an FTPS server: explicit TLS required for the login and
// every data connection, passive mode only, the given certificate and key. It takes anonymous
// logins (any password) into `root`, which must not be writable by others; uploads go to root/web.
// Its configuration, log and empty secure folder go into `workDir`. Needs root and Debian's
// vsftpd (which brings the "ftp" user).
class FtpsTestServer {
public:
    FtpsTestServer(const std::filesystem::path& root,
                   const std::filesystem::path& workDir,
                   const std::filesystem::path& certificate,
                   const std::filesystem::path& key);
    FtpsTestServer(const FtpsTestServer&) = delete;
    FtpsTestServer& operator=(const FtpsTestServer&) = delete;
    ~FtpsTestServer();

    int Port() const { return port_; }
    // "ftps://127.0.0.1:<port>".
    std::string Url() const;

    void Stop();
    // The commands the server received, one each ("AUTH TLS", "USER anonymous", "STOR x").
    std::vector<std::string> Commands() const;

private:
    // False when vsftpd ended at once (another process took the port first).
    bool Start(const std::filesystem::path& workDir,
               const std::filesystem::path& root,
               const std::filesystem::path& certificate,
               const std::filesystem::path& key);

    std::filesystem::path log_;
    pid_t pid_ = -1;
    int port_ = 0;
};

// Makes, with openssl, a test CA dir/<name>.pem and a certificate for 127.0.0.1 that it signed,
// dir/<name>-server.pem with its key dir/<name>-server.key. Throws when openssl fails.
void MakeTlsCertificates(const std::filesystem::path& dir,
                         const std::string& name,
                         const std::string& commonName);

} // namespace rill::test
