// What needs POSIX processes, devices and resource limits: a full device, a file size limit
// that stops a store part way, a full file system under a sparse file, and a lock seen from
// another process.
#include <array>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "dss_files.hpp"
#include "hecdss/dss_file.hpp"
#include "hecdss/dss_outcome.hpp"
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
        EXPECT_EQ(error.Kind(), DssOutcomeKind::Io);
        EXPECT_NE(std::string(error.what()).find("/dev/full"), std::string::npos);
    }
}

// Runs `work` in a child process after `prepare` has set the child up (a failed `prepare`
// ends the child with `unprepared`). Returns the child's exit code: 91 when `work` threw.
int InChild(const std::function<bool()>& prepare,
            int unprepared,
            const std::function<int()>& work) {
    const pid_t child = ::fork();
    if (child == 0) {
        if (!prepare()) {
            ::_exit(unprepared);
        }
        int code = 91;
        try {
            code = work();
        } catch (...) {
        }
        ::_exit(code);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Runs `work` in a child process whose files may not grow past `limitBytes`, the way a full
// disk stops a store part way. Returns the child's exit code.
int WithFileSizeLimit(std::int64_t limitBytes, const std::function<int()>& work) {
    return InChild(
        [&] {
            std::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{static_cast<rlim_t>(limitBytes), static_cast<rlim_t>(limitBytes)};
            return ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
        },
        90,
        work);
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
            return error.Kind() == DssOutcomeKind::Io &&
                           text.find("File too large") != std::string::npos
                       ? 0
                       : 2;
        }
        return 1;
    });
    EXPECT_EQ(code, 0) << "1: stored, 2: another error";
    EXPECT_TRUE(ReadWholeFile(file) == before) << "the file was changed";
    DssFile dss = DssFile::Open(file);
    EXPECT_EQ(dss.StoreRegularSeries(across).kind, DssOutcomeKind::Done);
    dss.Close();
}

// Runs `work` in a child process with a file system of `bytes` bytes of its own mounted at
// `folder` (tmpfs, in a mount namespace of the child, so nothing outlives it). Returns the
// child's exit code; kNoMount when this system does not let the test mount one.
constexpr int kNoMount = 77;
int WithSmallFileSystem(const std::filesystem::path& folder,
                        std::int64_t bytes,
                        const std::function<int()>& work) {
    std::filesystem::create_directories(folder);
    const std::string options = "size=" + std::to_string(bytes);
    return InChild(
        [&] {
            return ::unshare(CLONE_NEWNS) == 0 &&
                   ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
                   ::mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) == 0;
        },
        kNoMount,
        work);
}

// A sparse copy (what cp makes) of a DSS file on a file system that is full: the store writes
// into holes of the file (a hash slot, a new bin) as well as past its end. Whatever space is
// left, the store either fails with the file as it was, or stores; it never leaves a file that
// could not be put back.
TEST_F(SystemLimitsTest, AStoreIntoASparseFileOnAFullDiskFailsWithTheFileAsItWas) {
    const auto folder = dir_ / "small";
    const auto report = dir_ / "report.txt";
    const std::string original = ReadWholeFile(FixturePath("hourly_month.dss"));
    // January rewritten in place, February moved, March new: a new chain and a new bin.
    const RegularSeriesInput store = {"/BASIN/LOC/STAGE//1HOUR/OBS/",
                                      At("31JAN2009", "2100"),
                                      std::vector<float>(700, 5.5F),
                                      "FT",
                                      "INST-VAL"};
    const int code = WithSmallFileSystem(folder, std::int64_t{256} * 1024, [&] {
        std::ofstream out(report);
        const auto file = folder / "sparse.dss";
        {
            // Only the pages that hold something are written.
            FileDescriptor fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
            for (std::size_t page = 0; page < original.size(); page += 4096) {
                const std::string bytes = original.substr(page, 4096);
                if (bytes.find_first_not_of('\0') != std::string::npos) {
                    WriteAt(fd,
                            std::as_bytes(std::span(bytes.data(), bytes.size())),
                            static_cast<std::int64_t>(page),
                            "sparse copy");
                }
            }
            Truncate(fd, static_cast<std::int64_t>(original.size()), "sparse copy");
        }
        // Fill the file system with pages that can be given back one at a time.
        std::vector<std::filesystem::path> fillers;
        for (;;) {
            const auto filler = folder / ("filler" + std::to_string(fillers.size()));
            FileDescriptor fd(::open(filler.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
            const std::string page(4096, 'x');
            if (!fd.IsOpen() || ::write(fd.Get(), page.data(), page.size()) != 4096) {
                std::filesystem::remove(filler);
                break;
            }
            fillers.push_back(filler);
        }
        int failures = 0;
        for (;;) {
            try {
                DssFile dss = DssFile::Open(file);
                if (const DssOutcome stored = dss.StoreRegularSeries(store); !stored.Succeeded()) {
                    out << "refused: " << stored.reason << '\n';
                    return 1;
                }
                dss.Close();
                break;
            } catch (const DssError& error) {
                ++failures;
                if (error.Kind() != DssOutcomeKind::Io || ReadWholeFile(file) != original) {
                    out << "after " << error.what() << ": the file was changed\n";
                    return 2;
                }
            }
            if (fillers.empty()) {
                out << "the store failed with the disk empty\n";
                return 3;
            }
            std::filesystem::remove(fillers.back());
            fillers.pop_back();
        }
        const DssFile dss = DssFile::Open(file, {.mode = OpenMode::ReadOnly});
        const auto problems = dss.CheckWholeFile();
        if (failures == 0 || !problems.empty() ||
            dss.ReadRegularSeries(store.pathname)->values.size() < store.values.size()) {
            out << failures << " failed stores; " << (problems.empty() ? "" : problems.front())
                << '\n';
            return 4;
        }
        out << failures << " stores failed before one stored";
        return 0;
    });
    if (code == kNoMount) {
        GTEST_SKIP() << "mounting a small file system needs root (CI runs as root)";
    }
    EXPECT_EQ(code, 0) << ReadWholeFile(report);
    std::cout << "[ full     ] " << ReadWholeFile(report) << '\n';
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
            code = error.Kind() == DssOutcomeKind::Locked ? 0 : 2;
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
