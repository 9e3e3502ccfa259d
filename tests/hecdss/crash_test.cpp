// A store killed at any write: the store runs as a process of its own under strace, which kills
// it when it enters its Nth call of one kind (write, pwrite64, fdatasync, ftruncate, fallocate,
// ...), for every N and kind until the store completes. After each kill the file must check
// clean and read as before or after the store, and the next store must leave it clean and
// complete: the way SQLite tests its journal.
#include <csignal>
#include <fcntl.h>
#include <map>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "dss_files.hpp"
#include "hecdss/dss_file.hpp"

namespace hecdss::test {
namespace {

// Every call that changes a file or its data on disk.
const std::vector<std::string> kWriteCalls = {"write",
                                              "pwrite64",
                                              "writev",
                                              "pwritev",
                                              "pwritev2",
                                              "fsync",
                                              "fdatasync",
                                              "sync_file_range",
                                              "ftruncate",
                                              "truncate",
                                              "fallocate",
                                              "rename",
                                              "renameat",
                                              "renameat2",
                                              "link",
                                              "linkat",
                                              "unlink",
                                              "unlinkat"};

// The environment of the programs run, with leak checking off in sanitizer builds: the leak
// checker stops threads through ptrace, which strace already holds.
std::vector<std::string> ProgramEnvironment() {
    std::vector<std::string> environment;
    std::string sanitizer = "ASAN_OPTIONS=detect_leaks=0";
    for (char** variable = environ; *variable != nullptr; ++variable) {
        const std::string text = *variable;
        if (text.starts_with("ASAN_OPTIONS=")) {
            sanitizer = text + ":detect_leaks=0";
        } else {
            environment.push_back(text);
        }
    }
    environment.push_back(sanitizer);
    return environment;
}

// Runs a program with its output into `log`; returns the wait status.
int Spawn(const std::vector<std::string>& arguments, const std::filesystem::path& log) {
    std::vector<char*> argv;
    argv.reserve(arguments.size());
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    static const std::vector<std::string> environment = ProgramEnvironment();
    std::vector<char*> envp;
    envp.reserve(environment.size());
    for (const std::string& variable : environment) {
        envp.push_back(const_cast<char*>(variable.c_str()));
    }
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        return -1;
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return status;
}

bool Exited(int status) {
    return status >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// strace runs the store and dies of the signal it gave it.
bool Killed(int status) {
    return status >= 0 && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

struct Scenario {
    std::string name;
    std::string base;                   // the file before the store
    std::vector<std::string> arguments; // of dss_store_series after the file
};

class CrashTest : public TempDirTest {
protected:
    void SetUp() override {
        if (!Exited(Spawn({"strace", "-qq", "-o", "/dev/null", "true"}, dir_ / "strace.log"))) {
            GTEST_SKIP() << "strace is missing or cannot trace here (Debian package strace)";
        }
    }

    std::filesystem::path file_ = dir_ / "crash.dss";
    std::filesystem::path log_ = dir_ / "store.log";

    std::vector<std::string> Store(const Scenario& scenario) const {
        std::vector<std::string> command = {DSS_STORE_PROGRAM, file_.string()};
        command.insert(command.end(), scenario.arguments.begin(), scenario.arguments.end());
        return command;
    }

    static std::vector<std::string>
    KilledAt(const std::string& call, int n, const std::vector<std::string>& command) {
        std::vector<std::string> traced = {"strace",
                                           "-f",
                                           "-qq",
                                           "-o",
                                           "/dev/null",
                                           "-e",
                                           "trace=" + call,
                                           "-e",
                                           "inject=" + call +
                                               ":signal=KILL:when=" + std::to_string(n)};
        traced.insert(traced.end(), command.begin(), command.end());
        return traced;
    }

    // The file checks clean and reads as one of the listings.
    void ExpectCleanAndOneOf(const std::vector<std::string>& listings) const {
        const DumpResult check = Dump({"--check", file_.string()});
        EXPECT_EQ(check.status, 0) << check.err;
        const DumpResult dump = Dump({file_.string(), "--all"});
        EXPECT_EQ(dump.status, 0) << dump.err;
        EXPECT_NE(std::find(listings.begin(), listings.end(), dump.out), listings.end())
            << dump.out;
    }

    // The next store puts the file back if needed and stores: the file is then clean on the
    // disk itself (no journal left) and holds the store's result.
    void ExpectTheNextStoreCompletes(const Scenario& scenario, const std::string& after) const {
        ASSERT_TRUE(Exited(Spawn(Store(scenario), log_))) << ReadWholeFile(log_);
        const std::string bytes = ReadWholeFile(file_);
        EXPECT_EQ(bytes.size(), static_cast<std::size_t>(WordAt(bytes, 5) + 1) * 8)
            << "the file holds more than its records";
        EXPECT_FALSE(DssFile::Open(file_, {.mode = OpenMode::ReadOnly}).HasInterruptedStore());
        ExpectCleanAndOneOf({after});
    }

    // Kills the store at every write call in turn, starting from `start` each time; returns
    // the number of kills per call.
    std::map<std::string, int> KillEverywhere(const Scenario& scenario,
                                              const std::string& start,
                                              const std::string& before,
                                              const std::string& after) {
        std::map<std::string, int> kills;
        for (const std::string& call : kWriteCalls) {
            for (int n = 1;; ++n) {
                SCOPED_TRACE(call + " #" + std::to_string(n));
                WriteWholeFile(file_, start);
                const int status = Spawn(KilledAt(call, n, Store(scenario)), log_);
                if (Exited(status)) {
                    break;
                }
                EXPECT_TRUE(Killed(status)) << "status " << status << ": " << ReadWholeFile(log_);
                if (!Killed(status) || n > 500) {
                    break;
                }
                ++kills[call];
                ExpectCleanAndOneOf({before, after});
                ExpectTheNextStoreCompletes(scenario, after);
            }
        }
        return kills;
    }
};

std::string Describe(const std::map<std::string, int>& kills) {
    std::ostringstream text;
    for (const auto& [call, count] : kills) {
        text << " " << call << " " << count;
    }
    return text.str();
}

TEST_F(CrashTest, AStoreKilledAtAnyWriteLeavesTheFileAsBeforeOrAfter) {
    // A small-table file whose last bin block is full: the store's new records need a new bin
    // block, a continuation bin and a new chain.
    const auto smallTables = dir_ / "small.dss";
    {
        DssFile dss = DssFile::Open(
            smallTables, {.newFileLayout = {.maxHash = 4, .binsPerBlock = 2, .binSize = 40}});
        for (int i = 0; WordAt(ReadWholeFile(smallTables), 22) > 0 || i < 4; ++i) {
            ASSERT_EQ(dss.StoreRegularSeries({"/A/B/C" + std::to_string(i) + "//1HOUR/F/",
                                              At("06JAN2009", "0100"),
                                              {1, 2, 3},
                                              "U",
                                              "T"})
                          .kind,
                      DssOutcomeKind::Done);
        }
        dss.Close();
    }
    const std::vector<Scenario> scenarios = {
        // January rewritten in place, February grown and moved, March new.
        {"merge and add",
         ReadWholeFile(FixturePath("hourly_month.dss")),
         {"/BASIN/LOC/STAGE//1HOUR/OBS/", "31JAN2009", "2100", "700"}},
        {"new bin block",
         ReadWholeFile(smallTables),
         {"/A/B/NEW//1HOUR/F/", "30JAN2009", "0100", "3000"}},
    };
    int total = 0;
    for (const Scenario& scenario : scenarios) {
        SCOPED_TRACE(scenario.name);
        WriteWholeFile(file_, scenario.base);
        const std::string before = Dump({file_.string(), "--all"}).out;
        ASSERT_TRUE(Exited(Spawn(Store(scenario), log_))) << ReadWholeFile(log_);
        const std::string stored = ReadWholeFile(file_);
        const std::string after = Dump({file_.string(), "--all"}).out;
        ASSERT_NE(before, after);
        ASSERT_EQ(Dump({"--check", file_.string()}).status, 0);
        if (scenario.name == "new bin block") {
            ASSERT_NE(WordAt(stored, 22), 0) << "the store took no new bin block";
        }

        const std::map<std::string, int> kills =
            KillEverywhere(scenario, scenario.base, before, after);
        std::cout << "[ kills    ] " << scenario.name << ":" << Describe(kills) << '\n';
        // The store writes, flushes, reserves space and cuts the journal off.
        for (const char* call : {"pwrite64", "fdatasync", "ftruncate", "fallocate"}) {
            EXPECT_GT(kills.count(call), 0U) << call << " was never reached";
        }

        // Killed before its last write in place, the store leaves its journal; the next store,
        // which puts the file back first, is killed at each of its own calls in turn.
        WriteWholeFile(file_, scenario.base);
        ASSERT_TRUE(
            Killed(Spawn(KilledAt("pwrite64", kills.at("pwrite64"), Store(scenario)), log_)));
        ASSERT_TRUE(DssFile::Open(file_, {.mode = OpenMode::ReadOnly}).HasInterruptedStore());
        const std::map<std::string, int> recoveryKills =
            KillEverywhere(scenario, ReadWholeFile(file_), before, after);
        std::cout << "[ kills    ] " << scenario.name
                  << ", the next store putting the file back:" << Describe(recoveryKills) << '\n';
        for (const auto& [call, count] : kills) {
            total += count;
        }
        for (const auto& [call, count] : recoveryKills) {
            total += count;
        }
    }
    std::cout << "[ kills    ] " << total << " kill points, every one left a clean file\n";
}

} // namespace
} // namespace hecdss::test
