// The output file on POSIX systems: permissions, failed writes, FIFOs, symbolic links, and
// temporary files held by other processes.
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

#include "common/run_error.hpp"
#include "common/text_output.hpp"
#include "program_runner.hpp"
#include "temp_dir.hpp"

namespace rill {
namespace {

namespace fs = std::filesystem;

// Readers see the earlier file until the new one is complete; a run that ends without
// committing (an error that left the file unfinished) leaves the earlier file as it was.
TEST(TextOutputTest, TheEarlierFileStaysWholeUntilTheCommit) {
    test::TempDir dir;
    dir.WriteFile("out.txt", "earlier report\r\nTHE_END\r\n");
    ::chmod((dir / "out.txt").c_str(), 0640);
    {
        TextOutput out;
        out.Open((dir / "out.txt").string());
        out.Write(std::string(200'000, 'x'));
        EXPECT_EQ(dir.ReadFile("out.txt"), "earlier report\r\nTHE_END\r\n");
        EXPECT_EQ(test::OtherFiles(dir, {"out.txt"}).size(), 1U);
    }
    EXPECT_EQ(dir.ReadFile("out.txt"), "earlier report\r\nTHE_END\r\n");
    EXPECT_EQ(test::OtherFiles(dir, {"out.txt"}), std::vector<std::string>{});

    TextOutput out;
    out.Open((dir / "out.txt").string());
    out.WriteLine("new report");
    out.Close();
    EXPECT_EQ(dir.ReadFile("out.txt"), "new report\r\n");
    struct stat status {};
    ASSERT_EQ(::stat((dir / "out.txt").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0640U) << "the new file keeps the permissions";
}

// A write that fails part way (here a file size limit, as on a full disk) is an error, and the
// earlier file stays as it was.
TEST(TextOutputTest, AFailedWriteIsAnErrorAndLeavesTheEarlierFile) {
    test::TempDir dir;
    dir.WriteFile("out.txt", "earlier\r\n");
    const pid_t child = ::fork();
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{100'000, 100'000};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        int code = 1;
        try {
            TextOutput out;
            out.Open((dir / "out.txt").string());
            out.Write(std::string(300'000, 'x'));
            out.Close();
        } catch (const RunError& error) {
            code = std::string(error.what()).find("File too large") != std::string::npos ? 0 : 2;
        }
        ::_exit(code);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: no error, 2: another error";
    EXPECT_EQ(dir.ReadFile("out.txt"), "earlier\r\n");
    EXPECT_EQ(test::OtherFiles(dir, {"out.txt"}), std::vector<std::string>{});
}

TEST(TextOutputTest, FilesThatAreNotRegularAreWrittenDirectly) {
    TextOutput full;
    full.Open("/dev/full");
    full.WriteLine("header");
    EXPECT_THROW(full.Close(), RunError);

    test::TempDir dir;
    const fs::path fifo = dir / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::string received;
    std::thread reader([&] {
        std::ifstream in(fifo, std::ios::binary);
        received.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    });
    TextOutput out;
    out.Open(fifo.string());
    out.WriteLine("through the pipe");
    out.Close();
    reader.join();
    EXPECT_EQ(received, "through the pipe\r\n");
    EXPECT_EQ(test::OtherFiles(dir, {"pipe"}), std::vector<std::string>{});
}

// The link stays a link; its target gets the new content.
TEST(TextOutputTest, ASymbolicLinkKeepsPointingAtTheNewFile) {
    test::TempDir dir;
    fs::create_directory(dir / "data");
    dir.WriteFile("data/report.txt", "old\r\n");
    fs::create_symlink(dir / "data" / "report.txt", dir / "link.txt");
    TextOutput out;
    out.Open((dir / "link.txt").string());
    out.WriteLine("new");
    out.Close();
    EXPECT_TRUE(fs::is_symlink(dir / "link.txt"));
    EXPECT_EQ(dir.ReadFile("data/report.txt"), "new\r\n");
}

TEST(TextOutputTest, MissingDirectoryIsAnError) {
    TextOutput out;
    try {
        out.Open("/nonexistent-dir/x.txt");
        ADD_FAILURE() << "opened";
    } catch (const RunError& error) {
        EXPECT_STREQ(error.what(),
                     "Cannot create output file /nonexistent-dir/x.txt: No such file or directory");
    }
    EXPECT_THROW(out.WriteLine("x"), RunError);
}

// Temporary files of killed runs go when they are older than a day and no process holds them.
TEST(TextOutputTest, OpeningRemovesOnlyStaleTemporaryFiles) {
    test::TempDir dir;
    const auto dayAndAHalfAgo = fs::file_time_type::clock::now() - std::chrono::hours(36);
    const std::vector<std::string> names = {".out.txt.111.0.rillfetch.tmp",
                                            ".other.txt.222.5.rillfetch.tmp",
                                            ".out.txt.333.0.rillfetch.tmp",
                                            ".out.txt.444.0.rillfetch.tmp",
                                            "notes.rillfetch.tmp"};
    for (const std::string& name : names) {
        dir.WriteFile(name, "partial");
    }
    for (const std::string& name : {names[0], names[1], names[3], names[4]}) {
        fs::last_write_time(dir / name, dayAndAHalfAgo);
    }
    // names[2] is recent; names[3] is old but held by a process that is still running.
    const int held = ::open((dir / names[3]).c_str(), O_RDONLY);
    ASSERT_GE(held, 0);
    const pid_t holder = ::fork();
    if (holder == 0) {
        ::flock(held, LOCK_EX);
        ::pause();
        ::_exit(0);
    }
    for (;;) {
        const int probe = ::open((dir / names[3]).c_str(), O_RDONLY);
        const bool free = ::flock(probe, LOCK_EX | LOCK_NB) == 0;
        ::close(probe);
        if (!free) {
            break; // the holder has it
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }

    TextOutput out;
    out.Open((dir / "out.txt").string());
    out.Close();
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    ::close(held);
    EXPECT_FALSE(dir.Exists(names[0]));
    EXPECT_FALSE(dir.Exists(names[1]));
    EXPECT_TRUE(dir.Exists(names[2]));
    EXPECT_TRUE(dir.Exists(names[3]));
    EXPECT_TRUE(dir.Exists(names[4])) << "not a name the programs give";
}

} // namespace
} // namespace rill
