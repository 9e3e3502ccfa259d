#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

#include "temp_dir.hpp"

namespace rill::test {

// The folder the build puts the programs in.
std::filesystem::path BuiltProgramsDirectory();

// A program directory: a temporary folder holding a copy of a built program, so the program
// finds its setup files and writes its default output beside itself.
class ProgramDir : public TempDir {
public:
    // Copies the named program (and any other named ones) from the build, or from `from`.
    explicit ProgramDir(const std::vector<std::string>& programs,
                        const std::filesystem::path& from = BuiltProgramsDirectory());
    std::filesystem::path Program(const std::string& name) const { return Path() / name; }
};

struct RunOptions {
    // Local time the run sees, "YYYY-MM-DD HH:MM:SS", through faketime; empty for the real clock.
    std::string fakeTime;
    // The faked clock stands still (every reading is fakeTime), so that two runs write the same
    // times; timers that measure durations still run.
    bool frozenClock = false;
    // The faked clock runs this many times faster than the real one (timeouts measured on it
    // end sooner, poll() and sleeps too); 1 for the real pace.
    int clockSpeed = 1;
    // A program that runs the program (an emulator), with its own arguments before it.
    std::vector<std::string> launcher;
    std::string timeZone = "UTC";
    std::map<std::string, std::string> extraEnvironment;
    std::optional<std::filesystem::path> workingDirectory;
    // The largest size a file may grow to, as on a full disk: writes past it fail with EFBIG.
    std::optional<std::int64_t> fileSizeLimitBytes;
};

struct RunResult {
    int exitCode = -1;
    std::string standardOutput;
    std::string standardError;
};

// A program started with its arguments (each passed as one argv entry), its standard output
// and error captured; killed and waited for when it goes out of scope unfinished.
class RunningProgram {
public:
    RunningProgram(const std::filesystem::path& program,
                   const std::vector<std::string>& args,
                   const RunOptions& options = {});
    RunningProgram(const RunningProgram&) = delete;
    RunningProgram& operator=(const RunningProgram&) = delete;
    ~RunningProgram();

    void Kill() const;
    RunResult Wait();

private:
    std::unique_ptr<TempDir> capture_;
    pid_t pid_ = -1;
};

// Runs a program with its arguments (each passed as one argv entry) and waits for it.
RunResult RunProgram(const std::filesystem::path& program,
                     const std::vector<std::string>& args,
                     const RunOptions& options = {});

// Builds a SQLite database file from SQL text with the sqlite3 library.
void CreateSqliteDatabase(const std::filesystem::path& path, const std::string& sql);

} // namespace rill::test
