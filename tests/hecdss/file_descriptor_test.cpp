/*
 * Exercises the file descriptor layer: positioned reads that must be satisfied in full, handing a
 * descriptor over by move, explicit and repeatable closing, exclusive locks between two
 * descriptors of one file, and opening that tells an absent path apart from a directory. It also
 * covers whole-file creation that keeps an existing file and UTF-8 file names. Each test builds
 * its files inside the fixture's temporary directory dir_ first.
 */
#include <array>

#include <gtest/gtest.h>

#include "dss_files.hpp"
#include "hecdss/dss_outcome.hpp"
#include "hecdss/file_descriptor.hpp"

namespace hecdss {
namespace {

using test::TempDirTest;

class FileDescriptorTest : public TempDirTest {};

TEST_F(FileDescriptorTest, ReadingPastTheEndIsAnError) {
    const auto path = dir_ / "short";
    test::WriteWholeFile(path, "12345678");
    FileDescriptor fd = *OpenExisting(path, Access::Read);
    std::array<char, 8> bytes{};
    // The file holds exactly eight bytes, so a read of eight from offset 0 fills the whole array.
    ReadAt(fd, std::as_writable_bytes(std::span(bytes)), 0, "short");
    EXPECT_EQ(std::string(bytes.data(), bytes.size()), "12345678");
    // From offset 4 only four bytes remain of the eight asked for, so ReadAt throws instead of
    // returning a short read.
    EXPECT_THROW(ReadAt(fd, std::as_writable_bytes(std::span(bytes)), 4, "short"), DssError);
}

TEST_F(FileDescriptorTest, MovingHandsOverTheDescriptorAndCloseIsExplicit) {
    const auto path = dir_ / "file";
    test::WriteWholeFile(path, "x");
    FileDescriptor first = *OpenExisting(path, Access::Read);
    // The raw number is kept so the check below shows the move hands over this very descriptor.
    const int raw = first.Get();
    FileDescriptor second = std::move(first);
    // A moved-from descriptor is defined to be closed.
    // NOLINTNEXTLINE(bugprone-use-after-move,clang-analyzer-cplusplus.Move)
    EXPECT_FALSE(first.IsOpen());
    EXPECT_EQ(second.Get(), raw);
    CloseFile(second, "file");
    EXPECT_FALSE(second.IsOpen());
    // Closing a descriptor that is already closed does nothing and does not throw.
    EXPECT_NO_THROW(CloseFile(second, "file"));
}

TEST_F(FileDescriptorTest, AnExclusiveLockKeepsOtherDescriptorsOut) {
    const auto path = dir_ / "file";
    test::WriteWholeFile(path, "x");
    FileDescriptor holder = *OpenExisting(path, Access::ReadWrite);
    FileDescriptor other = *OpenExisting(path, Access::ReadWrite);
    // A zero timeout makes one attempt with no waiting.
    ASSERT_TRUE(LockFile(holder, LockKind::Exclusive, std::chrono::milliseconds(0)));
    EXPECT_FALSE(LockFile(other, LockKind::Exclusive, std::chrono::milliseconds(0)));
    // Even a shared lock, after waiting 60 ms, is refused while holder keeps its exclusive one.
    EXPECT_FALSE(LockFile(other, LockKind::Shared, std::chrono::milliseconds(60)));
    CloseFile(holder, "file");
    // Closing holder releases its lock, so other now gets it on the first attempt.
    EXPECT_TRUE(LockFile(other, LockKind::Exclusive, std::chrono::milliseconds(0)));
}

TEST_F(FileDescriptorTest, OpeningTellsAMissingFileFromOneThatIsNoFile) {
    EXPECT_FALSE(OpenExisting(dir_ / "missing", Access::Read).has_value());
    // A missing file and a missing parent folder are both an empty result, not an error.
    EXPECT_FALSE(OpenExisting(dir_ / "no-folder" / "missing", Access::ReadWrite).has_value());
    std::filesystem::create_directory(dir_ / "folder");
    // The path exists but is a directory, which is an error rather than "not there".
    EXPECT_THROW(OpenExisting(dir_ / "folder", Access::Read), DssError);
}

// A file created whole holds its bytes; one that is already there is left as it is, and no
// temporary file stays behind either way.
TEST_F(FileDescriptorTest, CreatingWholeNeverReplacesAFile) {
    const std::string first = "first content";
    const std::string second = "second";
    const auto bytes = [](const std::string& text) {
        return std::as_bytes(std::span(text.data(), text.size()));
    };
    CreateWhole(dir_ / "new.dss", bytes(first));
    CreateWhole(dir_ / "new.dss", bytes(second));
    EXPECT_EQ(test::ReadWholeFile(dir_ / "new.dss"), first);
    // The folder holds one entry, new.dss.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_),
                            std::filesystem::directory_iterator()),
              1);
    // With no parent folder the create throws.
    EXPECT_THROW(CreateWhole(dir_ / "no-folder" / "new.dss", bytes(first)), DssError);
}

// File names are UTF-8 text on every system.
TEST_F(FileDescriptorTest, NamesWithAccentsReachTheFileSystem) {
    const std::string name = "D\xc3\xa9"
                             "bit \xe6\xb0\xb4.dss";
    const std::string text = "x";
    CreateWhole(dir_ / PathFromUtf8(name), std::as_bytes(std::span(text.data(), text.size())));
    // The name read back from the file system is the same UTF-8 bytes that were passed in.
    EXPECT_EQ(Utf8Text((dir_ / PathFromUtf8(name)).filename()), name);
    EXPECT_TRUE(OpenExisting(dir_ / PathFromUtf8(name), Access::Read).has_value());
}

} // namespace
} // namespace hecdss
