#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>
#include <unistd.h>
#include <vector>

// Test servers run as child processes: starting, waiting for them to listen, stopping.
namespace rill::test {

// An open file descriptor, closed by its owner.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { Reset(); }
    int Get() const { return fd_; }
    void Reset() {
        if (fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }

private:
    int fd_;
};

// Starts a child process (args[0] an absolute path) with standard input from /dev/null and,
// where `output` or `errors` is not -1, standard output or error into that descriptor.
pid_t SpawnChild(std::vector<std::string> args, int output, int errors = -1);

// Ends a child server: SIGTERM, then SIGKILL when it has not ended in time; pid becomes -1.
void StopChild(pid_t& pid);

// A loopback TCP port that nothing listened on a moment ago.
int UnusedLoopbackPort();

// Waits until something accepts connections on 127.0.0.1:`port`; false when the process `pid`
// ended first or the time ran out.
bool AwaitListening(int port, pid_t pid);

// RILLFETCH_REQUIRE_SERVICES=1: tests fail rather than skip when a test server cannot run.
bool ServicesRequired();

// Why the test servers that need root (vsftpd, OpenSSH's sshd) cannot run here: not root, or
// the program is missing. nullopt when they can.
std::optional<std::string> RootServerProblem(const std::filesystem::path& serverProgram);

// Ends the test here when that server cannot run: skipped, or failed when
// RILLFETCH_REQUIRE_SERVICES=1 (the test command sets it).
#define RILLFETCH_SKIP_WITHOUT_ROOT_SERVER(serverProgram)                                          \
    do {                                                                                           \
        if (const auto problem = ::rill::test::RootServerProblem(serverProgram)) {                 \
            if (::rill::test::ServicesRequired()) {                                                \
                FAIL() << "the test server is required but cannot run: " << *problem;              \
            }                                                                                      \
            GTEST_SKIP() << *problem;                                                              \
        }                                                                                          \
    } while (false)

} // namespace rill::test
