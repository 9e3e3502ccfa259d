// Output files in a folder that other local users share (the rules of /tmp: world-writable,
// sticky): what another user plants there must not steer a run, and a run must not take files
// from their owners or remove what is not its own. Needs root, to act as a second user.
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <grp.h>
#include <ostream>
#include <pwd.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "common/run_error.hpp"
#include "common/text_output.hpp"
#include "files/file_system.hpp"
#include "files/system_error.hpp"
#include "hecdss/dss_file.hpp"
#include "hecdss/dss_outcome.hpp"
#include "temp_dir.hpp"

namespace rill {
namespace {

namespace fs = std::filesystem;

// The second local user; OtherUser creates it on first use if it does not exist.
constexpr const char* kOtherUser = "rillfetch-other";

struct User {
    uid_t uid;
    gid_t gid;
};

// The second local user, made the first time it is needed.
std::optional<User> OtherUser() {
    // useradd runs only when no such account exists yet. It makes a system account with no home
    // and a nologin shell, with its output discarded.
    if (::getpwnam(kOtherUser) == nullptr) {
        const std::string command = std::string("useradd --system --no-create-home --shell "
                                                "/usr/sbin/nologin ") +
                                    kOtherUser + " >/dev/null 2>&1";
        // Failure returns nullopt, which makes the test skip instead of fail.
        if (std::system(command.c_str()) != 0) {
            return std::nullopt;
        }
    }
    // Looked up again, since a user just created was not found by the first lookup.
    const passwd* entry = ::getpwnam(kOtherUser);
    if (entry == nullptr) {
        return std::nullopt;
    }
    return User{entry->pw_uid, entry->pw_gid};
}

// Runs `work` in a child process as `user` (root when nullopt); returns what the work said:
// empty for success, else the text of its error.
std::string RunAs(const std::optional<User>& user, const std::function<std::string()>& work) {
    // The pipe carries the child's error text to the parent; the child's exit status is always 0
    // and is not used.
    int channel[2];
    if (::pipe(channel) != 0) {
        return "pipe failed";
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(channel[0]);
        std::string said;
        // Supplementary groups and the group id are dropped before setuid, because once the uid is
        // no longer root the process can no longer change them.
        if (user && (::setgroups(0, nullptr) != 0 || ::setgid(user->gid) != 0 ||
                     ::setuid(user->uid) != 0)) {
            said = "cannot become the other user";
        } else {
            // A thrown error becomes its text, so a run that throws and a check that expects a
            // message compare alike.
            try {
                said = work();
            } catch (const std::exception& error) {
                said = error.what();
            }
        }
        (void)!::write(channel[1], said.data(), said.size());
        ::_exit(0);
    }
    ::close(channel[1]);
    // The parent reads until end of file. That comes once the child exits, because the parent has
    // closed its own copy of the write end.
    std::string said;
    char buffer[512];
    for (ssize_t got = 0; (got = ::read(channel[0], buffer, sizeof buffer)) > 0;) {
        said.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(channel[0]);
    ::waitpid(child, nullptr, 0);
    return said;
}

// Writes one line through the program's text output; the checks show it ends in CRLF. Failures are
// thrown and turned into text by RunAs.
std::string WriteReport(const fs::path& path, const std::string& text) {
    TextOutput out;
    out.Open(path.string());
    out.WriteLine(text);
    out.Close();
    return "";
}

// Opening a DSS file that does not exist creates it; errors are thrown.
std::string StoreDss(const fs::path& path) {
    hecdss::DssFile file = hecdss::DssFile::Open(path);
    file.Close();
    return "";
}

// nullopt means root (0:0). lchown changes a link itself, not its target. chmod is skipped for
// links because it would follow them and change the target.
void BeOwnedBy(const fs::path& path, const std::optional<User>& user, mode_t mode) {
    ASSERT_EQ(::lchown(path.c_str(), user ? user->uid : 0, user ? user->gid : 0), 0) << path;
    if (!fs::is_symlink(path)) {
        ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;
    }
}

void MakeOld(const fs::path& path) {
    // UTIME_OMIT keeps the access time. The modification time goes two days back, past the one-day
    // age, and AT_SYMLINK_NOFOLLOW dates a link rather than its target.
    const timespec times[2] = {{0, UTIME_OMIT}, {::time(nullptr) - time_t{2} * 24 * 3600, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

struct Owner {
    uid_t uid;
    gid_t gid;
    mode_t mode;
    bool operator==(const Owner&) const = default;
};

Owner OwnerOf(const fs::path& path) {
    struct stat status {};
    EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
    // lstat reports a link itself. The mask keeps permission, setuid, setgid and sticky bits and
    // drops the file-type bits.
    return {status.st_uid, status.st_gid, status.st_mode & 07777};
}

std::string Contents(const fs::path& path) {
    return test::ReadWholeFile(path);
}

// One situation in the shared folder: what is there before the run (made by root or by the
// other user), who runs, and what must hold afterwards.
struct SharedFolderCase {
    const char* name;
    std::function<void(const fs::path& folder, const User& other)> plant;
    bool runAsOther; // else the run is root's
    std::function<std::string(const fs::path& folder)> run;
    // `said` is the run's error text, empty when it succeeded.
    std::function<void(const fs::path& folder, const User& other, const std::string& said)> check;
};

// GoogleTest names a failing case by its name rather than the struct's bytes.
void PrintTo(const SharedFolderCase& situation, std::ostream* out) {
    *out << situation.name;
}

const std::vector<SharedFolderCase>& Cases() {
    // Built once and kept static, because ValuesIn and the name generator refer to it.
    static const std::vector<SharedFolderCase> cases = {
        {"AnotherUsersLinkIsNotFollowed",
         [](const fs::path& folder, const User& other) {
             // A file that only root can reach, behind a link in the shared folder. lchown makes
             // the link the other user's; mode 0 is ignored for a link.
             fs::create_directory(folder / "private");
             test::WriteWholeFile(folder / "private" / "secret", "root's own\n");
             fs::create_symlink(folder / "private" / "secret", folder / "report.txt");
             BeOwnedBy(folder / "report.txt", other, 0);
         },
         false,
         [](const fs::path& folder) { return WriteReport(folder / "report.txt", "report"); },
         [](const fs::path& folder, const User&, const std::string& said) {
             // Run as root, the write is refused, the target keeps its text, and the link is left
             // in place.
             EXPECT_NE(said.find("symbolic link that another user made in a shared folder"),
                       std::string::npos)
                 << said;
             EXPECT_EQ(Contents(folder / "private" / "secret"), "root's own\n");
             EXPECT_TRUE(fs::is_symlink(folder / "report.txt"));
         }},
        {"AnotherUsersLinkToADssFileIsNotFollowed",
         [](const fs::path& folder, const User& other) {
             fs::create_directory(folder / "private");
             test::WriteWholeFile(folder / "private" / "basin.dss", "not touched");
             fs::create_symlink(folder / "private" / "basin.dss", folder / "basin.dss");
             BeOwnedBy(folder / "basin.dss", other, 0);
         },
         false,
         [](const fs::path& folder) { return StoreDss(folder / "basin.dss"); },
         [](const fs::path& folder, const User&, const std::string& said) {
             EXPECT_NE(said.find("symbolic link that another user made"), std::string::npos)
                 << said;
             EXPECT_EQ(Contents(folder / "private" / "basin.dss"), "not touched");
         }},
        {"TheRunnersOwnLinkIsFollowed",
         [](const fs::path& folder, const User&) {
             // Here root, who runs the program, made the link itself, so the report goes through
             // the link into the private file.
             fs::create_directory(folder / "private");
             test::WriteWholeFile(folder / "private" / "report.txt", "old\r\n");
             fs::create_symlink(folder / "private" / "report.txt", folder / "report.txt");
         },
         false,
         [](const fs::path& folder) { return WriteReport(folder / "report.txt", "new"); },
         [](const fs::path& folder, const User&, const std::string& said) {
             EXPECT_EQ(said, "");
             EXPECT_EQ(Contents(folder / "private" / "report.txt"), "new\r\n");
             EXPECT_TRUE(fs::is_symlink(folder / "report.txt"));
         }},
        {"TheSweepLeavesOtherUsersFilesAndForeignNames",
         [](const fs::path& folder, const User& other) {
             // The two ".report.txt" names match the temporary-file scheme. The other two names do
             // not.
             for (const char* name : {".report.txt.111.0.rillfetch.tmp",    // another user's
                                      ".notes.rillfetch.tmp",               // not our scheme
                                      ".x.1.rillfetch.tmp",                 // not our scheme
                                      ".report.txt.222.0.rillfetch.tmp"}) { // root's own
                 test::WriteWholeFile(folder / name, "left");
                 MakeOld(folder / name);
             }
             for (const char* name : {".report.txt.111.0.rillfetch.tmp",
                                      ".notes.rillfetch.tmp",
                                      ".x.1.rillfetch.tmp"}) {
                 // The first three names become the other user's; the 222 file stays root's, so it
                 // is the only one the sweep may remove.
                 BeOwnedBy(folder / name, other, 0644);
             }
             // A link with a matching name that points outside the folder; it must stay a link
             // after the run.
             fs::create_symlink("/etc/hostname", folder / ".link.txt.333.0.rillfetch.tmp");
         },
         false,
         [](const fs::path& folder) { return WriteReport(folder / "report.txt", "report"); },
         [](const fs::path& folder, const User&, const std::string& said) {
             EXPECT_EQ(said, "");
             // Only the run's own old temporary file is gone.
             EXPECT_TRUE(fs::exists(folder / ".report.txt.111.0.rillfetch.tmp"));
             EXPECT_TRUE(fs::exists(folder / ".notes.rillfetch.tmp"));
             EXPECT_TRUE(fs::exists(folder / ".x.1.rillfetch.tmp"));
             EXPECT_TRUE(fs::is_symlink(folder / ".link.txt.333.0.rillfetch.tmp"));
             EXPECT_FALSE(fs::exists(folder / ".report.txt.222.0.rillfetch.tmp"));
         }},
        {"AReplacedFileKeepsItsOwnerAndMode",
         [](const fs::path& folder, const User& other) {
             // A file the other user owns with mode 0600. Root replaces its text, and the owner
             // and mode must stay as they were.
             test::WriteWholeFile(folder / "alice.txt", "old\r\n");
             BeOwnedBy(folder / "alice.txt", other, 0600);
         },
         false,
         [](const fs::path& folder) { return WriteReport(folder / "alice.txt", "new"); },
         [](const fs::path& folder, const User& other, const std::string& said) {
             EXPECT_EQ(said, "");
             EXPECT_EQ(Contents(folder / "alice.txt"), "new\r\n");
             EXPECT_EQ(OwnerOf(folder / "alice.txt"), (Owner{other.uid, other.gid, 0600}));
         }},
        {"AWritableFileInAFolderTheRunnerCannotWriteIsWrittenInPlace",
         [](const fs::path& folder, const User& other) {
             // The folder is root's with mode 0755, so the other user cannot create files in it
             // but can write r.txt, which is theirs. The report is written into the existing file.
             fs::create_directory(folder / "locked");
             test::WriteWholeFile(folder / "locked" / "r.txt", "old\r\n");
             BeOwnedBy(folder / "locked" / "r.txt", other, 0644);
             ::chmod((folder / "locked").c_str(), 0755);
         },
         true,
         [](const fs::path& folder) { return WriteReport(folder / "locked" / "r.txt", "new"); },
         [](const fs::path& folder, const User& other, const std::string& said) {
             EXPECT_EQ(said, "");
             EXPECT_EQ(Contents(folder / "locked" / "r.txt"), "new\r\n");
             EXPECT_EQ(OwnerOf(folder / "locked" / "r.txt"), (Owner{other.uid, other.gid, 0644}));
         }},
        {"AnotherUsersWritableFileInTheStickyFolderIsWrittenInPlace",
         [](const fs::path& folder, const User&) {
             // Root's file with mode 0666 in the sticky folder: the other user may write it but,
             // under the sticky bit, not rename or remove it. It is written in place and stays
             // root's.
             test::WriteWholeFile(folder / "shared.txt", "old\r\n");
             BeOwnedBy(folder / "shared.txt", std::nullopt, 0666);
         },
         true,
         [](const fs::path& folder) { return WriteReport(folder / "shared.txt", "new"); },
         [](const fs::path& folder, const User&, const std::string& said) {
             EXPECT_EQ(said, "");
             EXPECT_EQ(Contents(folder / "shared.txt"), "new\r\n");
             EXPECT_EQ(OwnerOf(folder / "shared.txt"), (Owner{0, 0, 0666}));
         }},
        {"ALongNameIsWrittenWhole",
         [](const fs::path&, const User&) {},
         false,
         [](const fs::path& folder) {
             // A 240-character name. Any temporary name built from it (dot, name, pid, counter,
             // ".rillfetch.tmp") passes 255 bytes, the usual limit for one name, yet the report
             // must still be written whole.
             return WriteReport(folder / (std::string(236, 'n') + ".txt"), "long");
         },
         [](const fs::path& folder, const User&, const std::string& said) {
             EXPECT_EQ(said, "");
             EXPECT_EQ(Contents(folder / (std::string(236, 'n') + ".txt")), "long\r\n");
         }},
        {"PlantedTemporaryNamesOfANewDssFileAreSkipped",
         [](const fs::path&, const User&) {},
         false,
         [](const fs::path& folder) {
             // The first temporary names the run will try, taken by another user.
             const passwd* other = ::getpwnam(kOtherUser);
             // The run executes in RunAs's child, so getpid here gives the process id the DSS
             // writer uses. Names 0 to 2 are planted and handed to the other user.
             for (int n = 0; n < 3; ++n) {
                 const fs::path name = folder / (".new.dss." + std::to_string(::getpid()) + "." +
                                                 std::to_string(n) + ".rillfetch.tmp");
                 test::WriteWholeFile(name, "planted");
                 if (::chown(name.c_str(), other->pw_uid, other->pw_gid) != 0) {
                     return std::string("cannot plant ") + name.string();
                 }
             }
             return StoreDss(folder / "new.dss");
         },
         [](const fs::path& folder, const User&, const std::string& said) {
             EXPECT_EQ(said, "");
             // The new DSS file must exist and open read-only, showing the run moved past the
             // planted names.
             hecdss::DssFile file =
                 hecdss::DssFile::Open(folder / "new.dss", {.mode = hecdss::OpenMode::ReadOnly});
             EXPECT_TRUE(file.IsOpen());
         }},
    };
    return cases;
}

class SharedFolderTest : public ::testing::TestWithParam<SharedFolderCase> {};

TEST_P(SharedFolderTest, AnotherUserCannotSteerTheRun) {
    // Changing owners and becoming another user need root.
    if (::geteuid() != 0) {
        GTEST_SKIP() << "acting as a second local user needs root";
    }
    const std::optional<User> other = OtherUser();
    if (!other) {
        GTEST_SKIP() << "cannot make the second local user " << kOtherUser;
    }
    test::TempDir dir;
    // A world-writable sticky folder (mode 01777, like /tmp) inside the temporary directory. The
    // parent gets mode 0755 so the other user can reach it.
    const fs::path folder = dir / "shared";
    fs::create_directory(folder);
    ASSERT_EQ(::chmod(folder.c_str(), 01777), 0);
    ASSERT_EQ(::chmod(dir.Path().c_str(), 0755), 0);

    const SharedFolderCase& situation = GetParam();
    // The case plants files as root, runs in a child as root or as the other user, then is checked
    // in the parent with the run's error text.
    situation.plant(folder, *other);
    const std::string said =
        RunAs(situation.runAsOther ? other : std::nullopt, [&] { return situation.run(folder); });
    situation.check(folder, *other, said);
}

INSTANTIATE_TEST_SUITE_P(Situations,
                         SharedFolderTest,
                         ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<SharedFolderCase>& param) {
                             // Each test is named after its case.
                             return std::string(param.param.name);
                         });

// The links of /proc name no path ("/memfd:x (deleted)", "pipe:[42]"): the system follows them.
TEST(SystemLinksTest, LinksOfProcAreFollowedByTheSystem) {
    // The link /proc/self/fd/N for a memfd points at a name such as "/memfd:rillfetch-test
    // (deleted)", not at a real path, yet opening it must still reach the data.
    const int memory = ::memfd_create("rillfetch-test", MFD_CLOEXEC);
    ASSERT_GE(memory, 0);
    ASSERT_EQ(::pwrite(memory, "data", 4, 0), 4);
    const std::string name = "/proc/self/fd/" + std::to_string(memory);
    const files::FileHandle file = files::OpenExisting(name, files::Access::Read);
    ASSERT_TRUE(file.IsOpen()) << files::LastErrorText();
    std::array<std::byte, 4> bytes{};
    EXPECT_EQ(files::ReadAt(file, bytes, 0), files::ReadResult::Done);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()), "data");
    ::close(memory);

    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    {
        TextOutput out;
        // Opened through the /proc link of the pipe's write end, the output must go into the pipe.
        out.Open("/proc/self/fd/" + std::to_string(pipeEnds[1]));
        out.WriteLine("through the pipe");
        out.Close();
    }
    ::close(pipeEnds[1]);
    // Zero-filled so the 18 bytes read ("through the pipe" plus CRLF) end in a terminator for
    // EXPECT_STREQ.
    char received[32] = {};
    EXPECT_EQ(::read(pipeEnds[0], received, sizeof received), 18);
    EXPECT_STREQ(received, "through the pipe\r\n");
    ::close(pipeEnds[0]);
}

} // namespace
} // namespace rill
