#include "ftp_test_server.hpp"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <pwd.h>
#include <stdexcept>
#include <unistd.h>
#include <utility>

#include "program_runner.hpp"

namespace rill::test {

namespace {

// Debian's interpreter, which has python3-pyftpdlib; not whatever python3 is first on PATH.
constexpr const char* kPython = "/usr/bin/python3";
// This is the total time Start waits for the ready line, spread over all its reads.
constexpr auto kStartLimit = std::chrono::seconds(25);
// vsftpd is given a port that was free a moment before; another process may take it first.
constexpr int kVsftpdStartAttempts = 5;

} // namespace

FtpTestServer::FtpTestServer(const FtpAccount& account, std::filesystem::path eventLog)
    : eventLog_(std::move(eventLog)) {
    // "serve" mode passes the account's home, user, password and the event log path to the script.
    Start({"serve", account.home.string(), account.user, account.password, eventLog_});
}

FtpTestServer::FtpTestServer(std::filesystem::path eventLog) : eventLog_(std::move(eventLog)) {
    // "silent" mode gets only the event log path.
    Start({"silent", eventLog_});
}

std::string FtpTestServer::Url() const {
    return "ftp://127.0.0.1:" + std::to_string(port_);
}

FtpTestServer::~FtpTestServer() {
    Stop();
}

void FtpTestServer::Start(const std::vector<std::string>& modeArguments) {
    int ends[2];
    // O_CLOEXEC keeps both pipe ends from passing on to other programs that are started; the write
    // end reaches the script only through SpawnChild.
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
    }
    Fd readEnd(ends[0]);
    Fd writeEnd(ends[1]);

    std::vector<std::string> args = {kPython, FTP_SERVER_SCRIPT};
    args.insert(args.end(), modeArguments.begin(), modeArguments.end());
    pid_ = SpawnChild(args, writeEnd.Get());
    // Closing the parent's copy of the write end lets read return 0 once the script closes its end
    // or exits. Without it, a dead script would leave Start waiting out the whole limit.
    writeEnd.Reset();

    // The script prints "ready PORT" once it listens; end of file means it gave up.
    std::string announced;
    const auto until = std::chrono::steady_clock::now() + kStartLimit;
    // The time left is worked out again on every pass, and poll returning 0 means the limit was
    // reached.
    while (announced.find('\n') == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            until - std::chrono::steady_clock::now());
        pollfd wait{readEnd.Get(), POLLIN, 0};
        if (left.count() <= 0 || ::poll(&wait, 1, static_cast<int>(left.count())) == 0) {
            break;
        }
        char buffer[64];
        const ssize_t got = ::read(readEnd.Get(), buffer, sizeof buffer);
        // A read cut short by a signal is retried; end of file or an error ends the wait.
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;
        }
        announced.append(buffer, static_cast<std::size_t>(got));
    }
    const std::string prefix = "ready ";
    // The port is taken only when the text read starts with "ready " and ends with a newline;
    // "ready 40123\n" gives 40123, because atoi stops at the newline.
    if (announced.starts_with(prefix) && announced.ends_with('\n')) {
        port_ = std::atoi(announced.c_str() + prefix.size());
    }
    // A timeout, end of file or a malformed line leaves port_ at 0. The child is then stopped and
    // the error carries whatever text was read.
    if (port_ <= 0) {
        Stop();
        throw std::runtime_error("the FTP test server did not start (needs /usr/bin/python3 "
                                 "with python3-pyftpdlib): " +
                                 announced);
    }
}

void FtpTestServer::Stop() {
    StopChild(pid_);
}

std::vector<std::string> FtpTestServer::Events() const {
    std::vector<std::string> events;
    std::ifstream in(eventLog_);
    // The log is read afresh on each call, so it shows only what the server has written so far.
    for (std::string line; std::getline(in, line);) {
        events.push_back(line);
    }
    return events;
}

FtpsTestServer::FtpsTestServer(const std::filesystem::path& root,
                               const std::filesystem::path& workDir,
                               const std::filesystem::path& certificate,
                               const std::filesystem::path& key)
    : log_(workDir / "vsftpd.log") {
    std::filesystem::create_directories(root / "web");
    // The root gets mode 0755, since the class requires that others cannot write to it.
    std::filesystem::permissions(root, std::filesystem::perms(0755));
    // vsftpd's anonymous logins are the "ftp" user, which must own the upload folder.
    const passwd* ftp = ::getpwnam("ftp");
    // A missing "ftp" user or a failed chown ends construction with an exception before any vsftpd
    // is started.
    if (ftp == nullptr || ::chown((root / "web").c_str(), ftp->pw_uid, ftp->pw_gid) != 0) {
        throw std::runtime_error("cannot hand the upload folder to the ftp user (needs root "
                                 "and the vsftpd package)");
    }
    // The empty folder that vsftpd's unprivileged parts are locked into: our own, so that the
    // server needs nothing that only a booted system creates.
    const std::filesystem::path secureDir = workDir / "vsftpd-empty";
    std::filesystem::create_directories(secureDir);
    // Mode 0555 leaves the secure folder readable and searchable but not writable.
    std::filesystem::permissions(secureDir, std::filesystem::perms(0555));
    // Each attempt picks a new port, so a port taken by another process costs one attempt out of
    // kVsftpdStartAttempts.
    for (int attempt = 0; attempt < kVsftpdStartAttempts; ++attempt) {
        if (Start(workDir, root, certificate, key)) {
            return;
        }
    }
    throw std::runtime_error("vsftpd did not start on 127.0.0.1 (see " + log_.string() + ")");
}

bool FtpsTestServer::Start(const std::filesystem::path& workDir,
                           const std::filesystem::path& root,
                           const std::filesystem::path& certificate,
                           const std::filesystem::path& key) {
    port_ = UnusedLoopbackPort();
    const std::filesystem::path config = workDir / "vsftpd.conf";
    std::ofstream out(config);
    // background=NO keeps vsftpd in the spawned process, so pid_ is the server itself. TLS is
    // forced for anonymous logins and data, and only passive mode is enabled.
    out << "listen=YES\nlisten_address=127.0.0.1\nlisten_port=" << port_
        << "\nbackground=NO\nanonymous_enable=YES\nlocal_enable=NO\nanon_root=" << root.string()
        << "\nno_anon_password=YES\nwrite_enable=YES\nanon_upload_enable=YES\nanon_umask=022"
           "\nssl_enable=YES\nallow_anon_ssl=YES\nforce_anon_logins_ssl=YES"
           "\nforce_anon_data_ssl=YES\nrsa_cert_file="
        << certificate.string() << "\nrsa_private_key_file=" << key.string()
        << "\npasv_enable=YES\nport_enable=NO\nseccomp_sandbox=NO\nlog_ftp_protocol=YES"
           "\nxferlog_enable=YES\ndual_log_enable=NO\nvsftpd_log_file="
        << log_.string() << "\nsecure_chroot_dir=" << (workDir / "vsftpd-empty").string() << "\n";
    out.close();

    // The -1 means no pipe is handed over; readiness is checked by AwaitListening on the port
    // instead.
    pid_ = SpawnChild({kVsftpdProgram, config.string()}, -1);
    if (AwaitListening(port_, pid_)) {
        return true;
    }
    // A failed start stops the child before the caller tries again, so attempts do not leave stray
    // servers behind.
    Stop();
    return false;
}

std::string FtpsTestServer::Url() const {
    return "ftps://127.0.0.1:" + std::to_string(port_);
}

FtpsTestServer::~FtpsTestServer() {
    Stop();
}

void FtpsTestServer::Stop() {
    StopChild(pid_);
}

std::vector<std::string> FtpsTestServer::Commands() const {
    std::vector<std::string> commands;
    std::ifstream in(log_);
    const std::string marker = R"(FTP command: Client "127.0.0.1", ")";
    for (std::string line; std::getline(in, line);) {
        const auto at = line.find(marker);
        if (at != std::string::npos && line.ends_with('"')) {
            commands.push_back(
                line.substr(at + marker.size(), line.size() - at - marker.size() - 1));
        }
    }
    return commands;
}

void MakeTlsCertificates(const std::filesystem::path& dir,
                         const std::string& name,
                         const std::string& commonName) {
    const std::string script =
        "set -e; cd '" + dir.string() + "'; " +
        "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj '/CN=" + commonName + " CA' " +
        "-keyout " + name + ".key -out " + name + ".pem 2>/dev/null; " +
        "openssl req -newkey rsa:2048 -nodes -subj /CN=127.0.0.1 -keyout " + name +
        "-server.key -out " + name + "-server.csr 2>/dev/null; " +
        "printf 'subjectAltName=IP:127.0.0.1' > " + name + ".ext; " +
        "openssl x509 -req -days 2 -in " + name + "-server.csr -CA " + name + ".pem -CAkey " +
        name + ".key -CAcreateserial -extfile " + name + ".ext -out " + name +
        "-server.pem 2>/dev/null";
    const RunResult result = RunProgram("sh", {"-c", script});
    if (result.exitCode != 0) {
        throw std::runtime_error("openssl could not make the test certificates: " +
                                 result.standardError);
    }
}

} // namespace rill::test
