// What needs POSIX processes, devices and resource limits: a full device, a file size limit
// that stops a store part way, and a lock seen from another process.
#include <array>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "dss_files.hpp"
#include "hecdss/dss_error.hpp"
#include "hecdss/dss_file.hpp"
#include "hecdss/dss_time.hpp"
#include "hecdss/file_descriptor.hpp"

namespace hecdss::test {
namespace {

class SystemLimitsTest : public TempDirTest {};

TEST_F(SystemLimitsTest, AFullDiskIsAnErrorNotAShortFile) {
    FileDescriptor full(::open("/dev/full", O_WRONLY | O_CLOEXEC));
    ASSERT_TRUE(full.IsOpen());
    const std::array<std::byte, 64> bytes{};
    try {
        WriteAt(full, bytes, 0, "/dev/full");
        ADD_FAILURE() << "write succeeded";
    } catch (const DssError& error) {
        EXPECT_EQ(error.Kind(), DssErrorKind::Io);
        EXPECT_NE(std::string(error.what()).find("/dev/full"), std::string::npos);
    }
}

// Runs `work` in a child process whose files may not grow past `limitBytes`, the way a full
// disk stops a store part way. Returns the child's exit code.
int WithFileSizeLimit(std::int64_t limitBytes, const std::function<int()>& work) {
    const pid_t child = ::fork();
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{static_cast<rlim_t>(limitBytes), static_cast<rlim_t>(limitBytes)};
        int code = 90;
        if (::setrlimit(RLIMIT_FSIZE, &limit) == 0) {
            try {
                code = work();
            } catch (...) {
                code = 91;
            }
        }
        ::_exit(code);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The January block is rewritten in place first; the February block then needs new space at
// the end of the file, which the limit refuses. The store puts January back and fails with the
// system's reason.
TEST_F(SystemLimitsTest, AStoreThatRunsOutOfSpaceChangesNothing) {
    const auto file = dir_ / "full.dss";
    std::filesystem::copy_file(FixturePath("hourly_month.dss"), file);
    const std::string before = ReadWholeFile(file);
    std::vector<float> values(100, 0);
    for (std::size_t i = 0; i < values.size(); ++i) {
        values[i] = 500 + static_cast<float>(i);
    }
    const RegularSeriesInput across = {
        "/BASIN/LOC/STAGE//1HOUR/OBS/", At("31JAN2009", "2100"), values, "FT", "INST-VAL"};
    const auto size = static_cast<std::int64_t>(before.size());
    const int code = WithFileSizeLimit(size, [&] {
        DssFile dss = DssFile::Open(file);
        try {
            dss.StoreRegularSeries(across);
        } catch (const DssError& error) {
            const std::string text = error.what();
            return error.Kind() == DssErrorKind::Io && text.find("File too large") != text.npos ? 0
                                                                                                : 2;
        }
        return 1;
    });
    EXPECT_EQ(code, 0) << "1: stored, 2: another error";
    EXPECT_TRUE(ReadWholeFile(file) == before) << "the file was changed";
    DssFile dss = DssFile::Open(file);
    EXPECT_EQ(dss.StoreRegularSeries(across), StoreStatus::Stored);
    dss.Close();
}

TEST_F(SystemLimitsTest, AnotherProcessCannotOpenALockedFile) {
    const auto file = dir_ / "locked.dss";
    DssFile held = DssFile::Open(file);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int code = 1;
        try {
            DssFile::Open(file, {.lockTimeout = std::chrono::milliseconds(0)});
        } catch (const DssError& error) {
            code = error.Kind() == DssErrorKind::Locked ? 0 : 2;
        } catch (...) {
            code = 3;
        }
        ::_exit(code);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: opened, 2: other error, 3: other exception";
    held.Close();
}

} // namespace
} // namespace hecdss::test
