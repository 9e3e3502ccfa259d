/*
 * Runs test servers as child processes. SpawnChild starts a server with chosen output descriptors,
 * and UnusedLoopbackPort picks a port to give it. AwaitListening polls that port until the server
 * accepts connections, dies, or runs out of time, and StopChild ends it and reaps it.
 * AwaitListening only peeks at the child's exit status, so StopChild can still reap the child
 * afterward. ServicesRequired and RootServerProblem decide whether a test that cannot get its
 * server is skipped or failed.
 */
#include "server_process.hpp"

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace rill::test {

namespace {

constexpr auto kStartLimit = std::chrono::seconds(25);
// Applied twice by StopChild, once after SIGTERM and once after SIGKILL, so a stop can take up to
// 20 seconds.
constexpr auto kStopLimit = std::chrono::seconds(10);

// Destroys the file actions even when SpawnChild throws after they were made.
class SpawnActions {
public:
    SpawnActions() { posix_spawn_file_actions_init(&actions_); }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;
    ~SpawnActions() { posix_spawn_file_actions_destroy(&actions_); }
    posix_spawn_file_actions_t* Get() { return &actions_; }

private:
    posix_spawn_file_actions_t actions_{};
};

// Waits for the child to end, up to the limit; true when it did.
bool Reap(pid_t pid, std::chrono::steady_clock::duration limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (true) {
        int status = 0;
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        // Any waitpid error other than EINTR, such as a child already reaped, counts as ended, so
        // the loop does not spin until the limit.
        if (done == pid || (done < 0 && errno != EINTR)) {
            return true;
        }
        if (std::chrono::steady_clock::now() >= until) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

} // namespace

// Uses posix_spawn, not posix_spawnp, so there is no PATH search. args is taken by value so that
// data() gives the writable char pointers argv needs. The child inherits the environment
// unchanged.
pid_t SpawnChild(std::vector<std::string> args, int output, int errors) {
    std::vector<char*> argv;
    argv.reserve(args.size());
    for (auto& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    SpawnActions actions;
    posix_spawn_file_actions_addopen(actions.Get(), 0, "/dev/null", O_RDONLY, 0);
    if (output >= 0) {
        // The child gets its own copy of the descriptor, so the caller may close `output` and
        // `errors` once this returns.
        posix_spawn_file_actions_adddup2(actions.Get(), output, 1);
    }
    if (errors >= 0) {
        posix_spawn_file_actions_adddup2(actions.Get(), errors, 2);
    }
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, argv[0], actions.Get(), nullptr, argv.data(), environ);
    if (rc != 0) {
        throw std::runtime_error("cannot start " + args[0] + ": " + std::strerror(rc));
    }
    return pid;
}

void StopChild(pid_t& pid) {
    if (pid < 0) {
        return;
    }
    ::kill(pid, SIGTERM);
    if (!Reap(pid, kStopLimit)) {
        ::kill(pid, SIGKILL);
        Reap(pid, kStopLimit);
    }
    // Set to -1 even if the child outlived SIGKILL's wait.
    pid = -1;
}

std::optional<std::string> RootServerProblem(const std::filesystem::path& serverProgram) {
    // Checked before the program's presence, so a run without root reports root even when sshd is
    // also missing.
    if (::geteuid() != 0) {
        return serverProgram.filename().string() + " tests need root";
    }
    if (::access(serverProgram.c_str(), X_OK) != 0) {
        return serverProgram.string() + " is not installed (bash scripts/install-deps --tests)";
    }
    return std::nullopt;
}

bool ServicesRequired() {
    const char* require = std::getenv("RILLFETCH_REQUIRE_SERVICES");
    // Only the exact value "1" counts.
    return require != nullptr && std::string(require) == "1";
}

int UnusedLoopbackPort() {
    const Fd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // sin_port is left at 0 so the kernel picks the port; getsockname reads it back. The socket
    // closes on return, so another process may take the port before the server binds it.
    if (listener.Get() < 0 ||
        ::bind(listener.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(listener.Get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        throw std::runtime_error(std::string("no free loopback port: ") + std::strerror(errno));
    }
    return ntohs(address.sin_port);
}

bool AwaitListening(int port, pid_t pid) {
    // Looks without reaping, so that the caller's stop still finds its child.
    const auto ended = [pid] {
        siginfo_t info{};
        // WNOWAIT leaves the child reapable. A waitid failure also counts as ended.
        return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 ||
               info.si_pid != 0;
    };
    const auto until = std::chrono::steady_clock::now() + kStartLimit;
    while (true) {
        const Fd probe(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(probe.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) ==
            0) {
            // A connect can succeed on a port some other process took, so a dead child still means
            // failure.
            return !ended();
        }
        // Polls every 50 ms for up to 25 seconds.
        if (std::chrono::steady_clock::now() >= until || ended()) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

} // namespace rill::test
