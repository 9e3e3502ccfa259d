/*
 * Runs OpenSSH's sshd as an SFTP-only test server on loopback. The constructor takes an exclusive
 * flock on a shared lock file and holds it through accountLock_ for the server's lifetime. It then
 * creates the system account if missing, gives it a new random password, and makes `root`
 * reachable and owned by that account. After writing a host key and authorized_keys, it tries
 * Start up to five times, each with a fresh port and configuration. Start writes sshd_config,
 * spawns sshd and waits for the port, while the log readers scan sshd.log.
 */
#include "ssh_test_server.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <pwd.h>
#include <random>
#include <stdexcept>
#include <sys/file.h>
#include <unistd.h>

#include "program_runner.hpp"

namespace rill::test {

namespace {

namespace fs = std::filesystem;

// Held while a server uses the test account, so that no other test process changes its
// password meanwhile.
constexpr const char* kAccountLockFile = "/tmp/rillfetch-sftp-account.lock";
// sshd is given a port that was free a moment before; another process may take it first.
constexpr int kStartAttempts = 5;
// sshd's privilege separation directory, built into it; a booted system makes it at start.
constexpr const char* kPrivilegeSeparationDir = "/run/sshd";

// RunProgram searches PATH, so bare names like "useradd" work. A failure throws with both captured
// streams.
void Run(const std::string& program, const std::vector<std::string>& args) {
    const RunResult result = RunProgram(program, args);
    if (result.exitCode != 0) {
        throw std::runtime_error(program + " failed: " + result.standardError +
                                 result.standardOutput);
    }
}

std::string RandomPassword() {
    std::random_device random;
    // The prefix plus 20 characters from 36 gives a 23-character password.
    std::string password = "Sf-";
    const char* digits = "0123456789abcdefghijklmnopqrstuvwxyz";
    for (int i = 0; i < 20; ++i) {
        password += digits[random() % 36];
    }
    return password;
}

// Lets every user pass through the folder and the folders above it, as the test account must.
void OpenTheWayTo(const fs::path& folder) {
    // Walks up until parent_path returns the same path, so "/a/b" checks "/a/b" and "/a" and
    // leaves "/" itself as it is. Group and other execute bits are added only where others lack
    // one.
    for (fs::path at = folder; at != at.parent_path(); at = at.parent_path()) {
        const fs::perms perms = fs::status(at).permissions();
        if ((perms & fs::perms::others_exec) == fs::perms::none) {
            fs::permissions(
                at, fs::perms::others_exec | fs::perms::group_exec, fs::perm_options::add);
        }
    }
}

// A missing file reads as an empty string.
std::string WholeFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace

void MakeSshKey(const fs::path& privateKey, const std::string& type) {
    // Old files are removed first because ssh-keygen asks before overwriting, and its standard
    // input here is /dev/null.
    fs::remove(privateKey);
    fs::remove(fs::path(privateKey.string() + ".pub"));
    Run("ssh-keygen",
        {"-q", "-t", type, "-N", "", "-C", "rillfetch test", "-f", privateKey.string()});
}

SshTestServer::SshTestServer(const fs::path& root, const fs::path& workDir)
    : accountLock_(::open(kAccountLockFile, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600)),
      workDir_(workDir), log_(workDir / "sshd.log") {
    // flock blocks until another test process's server lets go. Members are destroyed after the
    // destructor's Stop, so the lock outlives sshd. A throw later in this constructor also closes
    // the descriptor and releases the lock.
    if (accountLock_.Get() < 0 || ::flock(accountLock_.Get(), LOCK_EX) != 0) {
        throw std::runtime_error(std::string("cannot lock ") + kAccountLockFile + ": " +
                                 std::strerror(errno));
    }
    // Checked while holding the lock, so two test processes do not both add the account.
    if (::getpwnam(kSshTestUser) == nullptr) {
        Run("useradd",
            {"--system",
             "--no-create-home",
             "--home-dir",
             "/nonexistent",
             "--shell",
             "/usr/sbin/nologin",
             kSshTestUser});
    }
    password_ = RandomPassword();
    // The user and password reach sh as $0 and $1 instead of being pasted into the script, so the
    // script text stays fixed; chpasswd reads "user:password" lines.
    Run("sh", {"-c", R"(printf '%s:%s\n' "$0" "$1" | chpasswd)", kSshTestUser, password_});

    fs::create_directories(kPrivilegeSeparationDir);
    // The mode is set even when the directory already existed.
    fs::permissions(kPrivilegeSeparationDir, fs::perms(0755));
    fs::create_directories(root);
    fs::create_directories(workDir);
    OpenTheWayTo(root);
    OpenTheWayTo(workDir);
    const passwd* account = ::getpwnam(kSshTestUser);
    if (account == nullptr) {
        throw std::runtime_error(std::string("no account ") + kSshTestUser);
    }
    // Hands everything under root to the account so SFTP sessions can read and write it; root
    // itself follows.
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (::chown(entry.path().c_str(), account->pw_uid, account->pw_gid) != 0) {
            throw std::runtime_error("cannot hand " + entry.path().string() +
                                     " to the test account");
        }
    }
    if (::chown(root.c_str(), account->pw_uid, account->pw_gid) != 0) {
        throw std::runtime_error("cannot hand " + root.string() + " to the test account");
    }

    // Lets the log readers see only this server's lines. Each Start attempt appends, so a failed
    // attempt's output stays in the log and ends up in the final error.
    fs::remove(log_);
    MakeSshKey(workDir / "ssh_host_key");
    // Append mode creates an empty file without dropping keys that are already listed.
    std::ofstream(AuthorizedKeys(), std::ios::app).close();
    // Readable by every user, including the test account.
    fs::permissions(AuthorizedKeys(), fs::perms(0644));
    for (int attempt = 0; attempt < kStartAttempts; ++attempt) {
        if (Start(root, workDir)) {
            return;
        }
    }
    throw std::runtime_error("sshd did not start on 127.0.0.1: " + WholeFile(log_));
}

bool SshTestServer::Start(const fs::path& root, const fs::path& workDir) {
    // A new port on each attempt, since the last one may have been taken; the configuration is
    // rewritten to match it.
    port_ = UnusedLoopbackPort();
    const fs::path config = workDir / "sshd_config";
    std::ofstream out(config);
    out << "ListenAddress 127.0.0.1:" << port_ << "\nHostKey "
        << (workDir / "ssh_host_key").string()
        << "\nPidFile none\nUsePAM no\nPasswordAuthentication yes\nKbdInteractiveAuthentication no"
           "\nPubkeyAuthentication yes\nAuthorizedKeysFile "
        << AuthorizedKeys().string() << "\nStrictModes no\nPermitRootLogin no\nAllowUsers "
        << kSshTestUser
        // Debian 12's libssh2 signs with RSA keys by SHA-1 only ("ssh-rsa"), which OpenSSH
        // servers since 8.8 take only when told to, as this one is.
        << "\nPubkeyAcceptedAlgorithms +ssh-rsa\nAllowTcpForwarding no\nX11Forwarding "
           "no\nPermitTTY no\nMaxAuthTries 4"
           "\nSubsystem sftp internal-sftp -l VERBOSE -d "
        << root.string() << "\nForceCommand internal-sftp -l VERBOSE -d " << root.string()
        << "\nLogLevel DEBUG1\n";
    out.close();

    // This descriptor closes when Start returns; sshd keeps its own copy as standard error. -D
    // keeps sshd in the foreground, so pid_ is sshd itself, and -e sends its log to standard
    // error.
    const Fd log(::open(log_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644));
    pid_ = SpawnChild({kSshdProgram, "-D", "-e", "-f", config.string()}, -1, log.Get());
    if (AwaitListening(port_, pid_)) {
        return true;
    }
    // Reaps the failed sshd before the constructor tries again.
    Stop();
    return false;
}

SshTestServer::~SshTestServer() {
    Stop();
}

std::string SshTestServer::Url() const {
    return "sftp://127.0.0.1:" + std::to_string(port_);
}

fs::path SshTestServer::AuthorizedKeys() const {
    return workDir_ / "authorized_keys";
}

fs::path SshTestServer::HostPublicKey() const {
    return workDir_ / "ssh_host_key.pub";
}

std::string SshTestServer::KnownHostsLine(const fs::path& publicKeyFile) const {
    std::string key = WholeFile(publicKeyFile);
    // "<type> <base64> <comment>": the type and the key.
    const auto blank = key.find(' ');
    const auto end = key.find_first_of(" \n", blank + 1);
    key = key.substr(0, end);
    return "[127.0.0.1]:" + std::to_string(port_) + " " + key + "\n";
}

void SshTestServer::Stop() {
    StopChild(pid_);
}

std::vector<std::string> SshTestServer::LogLinesWith(const std::string& text) const {
    std::vector<std::string> lines;
    // Reads the log afresh on each call, so the result holds the lines sshd has written up to now.
    std::ifstream in(log_);
    for (std::string line; std::getline(in, line);) {
        if (line.find(text) != std::string::npos) {
            lines.push_back(line);
        }
    }
    return lines;
}

std::vector<std::string> SshTestServer::LoginRequests() const {
    return LogLinesWith("userauth-request for user");
}

std::vector<std::string> SshTestServer::AcceptedLogins() const {
    std::vector<std::string> accepted;
    for (auto& line : LogLinesWith("Accepted ")) {
        // Keeps only "Accepted " lines that also name a user with " for ".
        if (line.find(" for ") != std::string::npos) {
            accepted.push_back(std::move(line));
        }
    }
    return accepted;
}

} // namespace rill::test
