// The output file on every system: CR LF lines, text after the commit, large writes, and the
// temporary files of killed runs (the Windows build runs these under Wine).
#include <chrono>
#include <filesystem>

#include <gtest/gtest.h>

#include "common/text_output.hpp"
#include "temp_dir.hpp"

namespace rill {
namespace {

namespace fs = std::filesystem;

TEST(TextOutputTest, LinesEndWithCrLfAndTextAfterTheCommitGoesToTheSameFile) {
    test::TempDir dir;
    const std::string path = (dir / "out.txt").string();
    TextOutput out;
    out.Open(path);
    out.WriteLine("first");
    out.Write("partial");
    out.WriteLine(" line");
    out.Commit();
    EXPECT_EQ(dir.ReadFile("out.txt"), "first\r\npartial line\r\n");
    out.WriteLine("FTP put failed");
    out.Close();
    EXPECT_EQ(dir.ReadFile("out.txt"), "first\r\npartial line\r\nFTP put failed\r\n");
    EXPECT_EQ(test::OtherFiles(dir, {"out.txt"}), std::vector<std::string>{});
}

TEST(TextOutputTest, LargeWritesReachTheFileWhole) {
    test::TempDir dir;
    TextOutput out;
    out.Open((dir / "big.txt").string());
    const std::string line(1000, 'x');
    for (int i = 0; i < 500; ++i) {
        out.WriteLine(line);
    }
    out.Write(std::string(200'000, 'y'));
    out.Close();
    EXPECT_EQ(dir.ReadFile("big.txt").size(), 500U * 1002U + 200'000U);
}

// A run's temporary file is in use while the run writes: another run into the same directory
// leaves it alone even when its time says it is old, and removes an old one that nobody holds.
TEST(TextOutputTest, ARunningRunsTemporaryFileIsNotTakenForAStaleOne) {
    test::TempDir dir;
    const auto dayAndAHalfAgo = fs::file_time_type::clock::now() - std::chrono::hours(36);
    dir.WriteFile(".left.txt.111.0.rillfetch.tmp", "partial");
    fs::last_write_time(dir / ".left.txt.111.0.rillfetch.tmp", dayAndAHalfAgo);

    TextOutput running;
    running.Open((dir / "running.txt").string());
    running.WriteLine("still writing");
    const std::vector<std::string> temporaries =
        test::OtherFiles(dir, {".left.txt.111.0.rillfetch.tmp"});
    ASSERT_EQ(temporaries.size(), 1U);
    fs::last_write_time(dir / temporaries.front(), dayAndAHalfAgo);

    TextOutput other;
    other.Open((dir / "other.txt").string());
    other.Close();
    EXPECT_FALSE(dir.Exists(".left.txt.111.0.rillfetch.tmp"));
    EXPECT_TRUE(dir.Exists(temporaries.front()));

    running.Close();
    EXPECT_EQ(dir.ReadFile("running.txt"), "still writing\r\n");
    EXPECT_EQ(test::OtherFiles(dir, {"running.txt", "other.txt"}), std::vector<std::string>{});
}

// The new file replaces the earlier one whole, also where the system does not rename onto an
// existing name by itself.
TEST(TextOutputTest, TheNewFileReplacesTheEarlierOne) {
    test::TempDir dir;
    dir.WriteFile("out.txt", "earlier report\r\nTHE_END\r\n");
    TextOutput out;
    out.Open((dir / "out.txt").string());
    out.WriteLine("new report");
    EXPECT_EQ(dir.ReadFile("out.txt"), "earlier report\r\nTHE_END\r\n");
    out.Close();
    EXPECT_EQ(dir.ReadFile("out.txt"), "new report\r\n");
    EXPECT_EQ(test::OtherFiles(dir, {"out.txt"}), std::vector<std::string>{});
}

} // namespace
} // namespace rill
