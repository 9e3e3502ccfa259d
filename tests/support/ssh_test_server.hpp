#pragma once

#include <filesystem>
#include <string>
#include <sys/types.h>
#include <vector>

#include "server_process.hpp"

namespace rill::test {

inline constexpr const char* kSshdProgram = "/usr/sbin/sshd";
// The account the SSH test servers log in: a system account without a shell or home, made by
// the first server that needs it.
inline constexpr const char* kSshTestUser = "rillfetch-sftp";

// OpenSSH's sshd on 127.0.0.1, on a free port, with a host key of its own, serving nothing but
// SFTP, whose login directory is `root` (made, and handed to the test account). The account
// logs in with the password Password(), which each server sets afresh (the servers of all test
// processes take turns with the account), or with a key listed in AuthorizedKeys(). Its
// configuration, key and log go into `workDir`. Needs root and openssh-server.
class SshTestServer {
public:
    SshTestServer(const std::filesystem::path& root, const std::filesystem::path& workDir);
    SshTestServer(const SshTestServer&) = delete;
    SshTestServer& operator=(const SshTestServer&) = delete;
    ~SshTestServer();

    int Port() const { return port_; }
    // "sftp://127.0.0.1:<port>".
    std::string Url() const;
    const std::string& Password() const { return password_; }
    // The file of public keys that may log in as the test account.
    std::filesystem::path AuthorizedKeys() const;
    std::filesystem::path HostPublicKey() const;
    // A known_hosts line that gives this server the key of `publicKeyFile` (its own by default).
    std::string KnownHostsLine() const { return KnownHostsLine(HostPublicKey()); }
    std::string KnownHostsLine(const std::filesystem::path& publicKeyFile) const;

    void Stop();
    // The log lines that show a client asking to log in, by any method.
    std::vector<std::string> LoginRequests() const;
    // The log lines of logins the server accepted ("Accepted password for ...", "Accepted
    // publickey for ...").
    std::vector<std::string> AcceptedLogins() const;

private:
    bool Start(const std::filesystem::path& root, const std::filesystem::path& workDir);
    std::vector<std::string> LogLinesWith(const std::string& text) const;

    Fd accountLock_;
    std::filesystem::path workDir_;
    std::filesystem::path log_;
    std::string password_;
    pid_t pid_ = -1;
    int port_ = 0;
};

// Makes an SSH key pair without a passphrase: `privateKey` and `privateKey`.pub, of the type
// ssh-keygen names ("ed25519", "ecdsa", "rsa").
void MakeSshKey(const std::filesystem::path& privateKey, const std::string& type = "ed25519");

} // namespace rill::test
