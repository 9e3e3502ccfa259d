/*
 * Starts the programs under test as child processes and collects what they print. RunningProgram's
 * constructor builds the command line (prlimit when a file size limit is set, then faketime when a
 * time is faked, then any launcher, the program and its arguments) and a fresh environment from
 * the test process's own plus the options. It then spawns the child with standard input from
 * /dev/null and standard output and error going into files in its own temporary folder. Wait reaps
 * the child and reads those files back, and the destructor kills and reaps a child nobody waited
 * for. RunProgram is start-then-wait in one call, and CreateSqliteDatabase builds SQLite fixture
 * files.
 */
#include "program_runner.hpp"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iostream>
#include <random>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <sqlite3.h>

namespace rill::test {

namespace fs = std::filesystem;

fs::path BuiltProgramsDirectory() {
    return {RILLFETCH_BIN_DIR};
}

ProgramDir::ProgramDir(const std::vector<std::string>& programs, const fs::path& from) {
    for (const auto& name : programs) {
        fs::copy_file(from / name, Path() / name, fs::copy_options::overwrite_existing);
    }
}

RunningProgram::RunningProgram(const fs::path& program,
                               const std::vector<std::string>& args,
                               const RunOptions& options)
    : capture_(std::make_unique<TempDir>()) {
    const fs::path outPath = *capture_ / "stdout";
    const fs::path errPath = *capture_ / "stderr";

    std::vector<std::string> argv;
    // A sped-up clock takes this branch whatever frozenClock says: fakeTime T with clockSpeed 10
    // becomes faketime -f "@T x10".
    if (!options.fakeTime.empty() && options.clockSpeed != 1) {
        argv = {
            "faketime", "-f", "@" + options.fakeTime + " x" + std::to_string(options.clockSpeed)};
    } else if (!options.fakeTime.empty()) {
        // A frozen clock passes fakeTime through -f unchanged; otherwise it is faketime's plain
        // time argument.
        argv = options.frozenClock ? std::vector<std::string>{"faketime", "-f", options.fakeTime}
                                   : std::vector<std::string>{"faketime", options.fakeTime};
    }
    argv.insert(argv.end(), options.launcher.begin(), options.launcher.end());
    argv.push_back(program.string());
    argv.insert(argv.end(), args.begin(), args.end());
    if (options.fileSizeLimitBytes) {
        // The program must get EFBIG rather than be killed: an ignored SIGXFSZ stays ignored
        // across the spawn and the exec.
        std::signal(SIGXFSZ, SIG_IGN);
        // prlimit goes in front of everything else, so it also covers faketime and the launcher: a
        // limit of 4096 gives "prlimit --fsize=4096 faketime …". The test process itself keeps
        // ignoring SIGXFSZ after this.
        argv.insert(argv.begin(),
                    {"prlimit", "--fsize=" + std::to_string(*options.fileSizeLimitBytes)});
    }

    // A map, so each later assignment below replaces an inherited value of the same name; entries
    // without '=' are dropped.
    std::map<std::string, std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry(*e);
        const auto eq = entry.find('=');
        if (eq != std::string::npos) {
            env[entry.substr(0, eq)] = entry.substr(eq + 1);
        }
    }
    // No desktop: a usage run shows its text on standard output instead of opening a viewer.
    env.erase("DISPLAY");
    env.erase("WAYLAND_DISPLAY");
    env["TZ"] = options.timeZone;
    if (options.frozenClock) {
        env["DONT_FAKE_MONOTONIC"] = "1";
    }
    // faketime preloads its library ahead of the sanitizer runtime.
    env["ASAN_OPTIONS"] = "verify_asan_link_order=0:detect_leaks=0";
    // Applied last, so a test can replace TZ or ASAN_OPTIONS, or put DISPLAY back.
    for (const auto& [key, value] : options.extraEnvironment) {
        env[key] = value;
    }
    std::vector<std::string> envStrings;
    envStrings.reserve(env.size());
    for (const auto& [key, value] : env) {
        envStrings.push_back(key + "=" + value);
    }
    // These pointers point into argv and envStrings, which must stay alive until posix_spawnp
    // returns.
    std::vector<char*> argvPtrs;
    argvPtrs.reserve(argv.size());
    for (auto& a : argv) {
        argvPtrs.push_back(a.data());
    }
    argvPtrs.push_back(nullptr);
    std::vector<char*> envPtrs;
    envPtrs.reserve(envStrings.size());
    for (auto& e : envStrings) {
        envPtrs.push_back(e.data());
    }
    envPtrs.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(
        &actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(
        &actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // The change of directory happens only in the child; a relative program path is looked up
    // after it.
    if (options.workingDirectory) {
        posix_spawn_file_actions_addchdir_np(&actions, options.workingDirectory->c_str());
    }
    // posix_spawnp searches PATH for argv[0], which may be prlimit, faketime, the launcher or the
    // program. It returns an error number instead of setting errno.
    const int rc =
        posix_spawnp(&pid_, argvPtrs[0], &actions, nullptr, argvPtrs.data(), envPtrs.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(rc));
    }
}

RunningProgram::~RunningProgram() {
    if (pid_ > 0) {
        Kill();
        (void)Wait();
    }
}

void RunningProgram::Kill() const {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
    }
}

// Meant to be called once: setting pid_ to -1 keeps the destructor from killing or reaping again.
RunResult RunningProgram::Wait() {
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    RunResult result;
    // A child ended by a signal reports 128 plus its number, as shells do; for example, SIGKILL
    // (9) gives 137.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.standardOutput = ReadWholeFile(*capture_ / "stdout");
    result.standardError = ReadWholeFile(*capture_ / "stderr");
    return result;
}

RunResult RunProgram(const fs::path& program,
                     const std::vector<std::string>& args,
                     const RunOptions& options) {
    return RunningProgram(program, args, options).Wait();
}

void CreateSqliteDatabase(const fs::path& path, const std::string& sql) {
    sqlite3* db = nullptr;
    // sqlite3_open creates the file when it is missing. It can return a handle even when it fails,
    // which is why the handle is closed before throwing.
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) {
        const std::string message = sqlite3_errmsg(db);
        sqlite3_close(db);
        throw std::runtime_error("cannot create " + path.string() + ": " + message);
    }
    char* error = nullptr;
    // sqlite3_exec runs every statement of the text in turn and stops at the first error.
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        const std::string message = error ? error : "unknown error";
        sqlite3_free(error);
        sqlite3_close(db);
        throw std::runtime_error("cannot fill " + path.string() + ": " + message);
    }
    sqlite3_close(db);
}

} // namespace rill::test
