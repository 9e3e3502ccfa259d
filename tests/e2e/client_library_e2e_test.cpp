// Which client libraries a run of the real programs loads: the PostgreSQL client only for a
// postgresql:// setup line, the ODBC driver manager only for a driver string, libcurl only to
// publish, none of them on the built-in SQLite engine; and what a run says when the one it
// needs cannot be loaded.
#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "db_paths.hpp"
#include "program_runner.hpp"

namespace rill {
namespace {

namespace fs = std::filesystem;
using test::RunOptions;
using test::RunResult;

constexpr const char* kLibpq = "libpq.so.5";
constexpr const char* kOdbc = "libodbc.so.2";
constexpr const char* kLibcurl = "libcurl.so.4";

enum class Database { Sqlite, Postgres, Odbc };

struct Case {
    std::string name;
    std::string program;
    std::vector<std::string> args;
    Database database;
    // The client libraries the run loads (of the three above).
    std::set<std::string> loads;
    // The start of the error line when that library cannot be loaded.
    std::string loadError;
};

// Runs that need a client library fail at once where it is: the PostgreSQL and ODBC setup lines
// name servers that refuse, the FTP server a port that nothing listens on.
const std::vector<Case> kCases = {
    {"SQL version", "RillfetchSQL", {"--version"}, Database::Sqlite, {}, ""},
    {"NOW version", "RillfetchNOW", {"--version"}, Database::Sqlite, {}, ""},
    {"SQL export",
     "RillfetchSQL",
     {"1024; SELECT value FROM rhour WHERE datatype_site_id=DSID"},
     Database::Sqlite,
     {},
     ""},
    {"NOW report", "RillfetchNOW", {"rhour, 1024, -1, 1"}, Database::Sqlite, {}, ""},
    {"NOW DSS file", "RillfetchNOW", {"rhour, 1024, -1, 1, river.dss"}, Database::Sqlite, {}, ""},
    {"SQL on PostgreSQL",
     "RillfetchSQL",
     {"1024; SELECT 1"},
     Database::Postgres,
     {kLibpq},
     "RillfetchSQL: Cannot load the PostgreSQL client library libpq.so.5: "},
    {"NOW on PostgreSQL",
     "RillfetchNOW",
     {"rhour, 1024, -1, 1"},
     Database::Postgres,
     {kLibpq},
     "RillfetchNOW: Cannot load the PostgreSQL client library libpq.so.5: "},
    {"SQL through ODBC",
     "RillfetchSQL",
     {"1024; SELECT 1"},
     Database::Odbc,
     {kOdbc},
     "RillfetchSQL: Cannot load the ODBC driver manager libodbc.so.2: "},
    {"NOW publishing",
     "RillfetchNOW",
     {"rhour, 1024, -1, 1, river.txt, Ri11-web-pass"},
     Database::Sqlite,
     {kLibcurl},
     "RillfetchNOW: Cannot load the FTP client library libcurl.so.4: "},
};

class ClientLibraryTest : public ::testing::Test {
protected:
    ClientLibraryTest() : dir_({"RillfetchNOW", "RillfetchSQL"}) {
        test::CreateSqliteDatabase(dir_ / "w.db", test::FixtureSql("wellspan_tables") + R"sql(
            INSERT INTO rsite VALUES (1024, 'North Fork', 'Stage', 'ft', 4, 'UT', NULL);
            INSERT INTO rupdate VALUES (0, NULL, 'Data are provisional.');
            INSERT INTO rhour VALUES (1024, '2009-01-06 01:00:00', 3.42);
        )sql");
        dir_.WriteFile("Plotwren_autoweb.txt", "ftp://127.0.0.1:1\r\nweb\r\nwren\r\n");
        // Files that carry the client libraries' names but are none.
        for (const char* name : {kLibpq, kOdbc, kLibcurl}) {
            broken_.WriteFile(name, "not a shared library\n");
        }
    }

    void UseDatabase(Database database) const {
        switch (database) {
        case Database::Sqlite:
            dir_.WriteFile("Wellspan_setup.txt",
                           "Driver=SQLite3;Database=" + (dir_ / "w.db").string() + "\r\n");
            break;
        case Database::Postgres:
            dir_.WriteFile("Wellspan_setup.txt", "postgresql://reader@127.0.0.1:1/wellspan\r\n");
            break;
        case Database::Odbc:
            dir_.WriteFile("Wellspan_setup.txt", "DSN=rillfetch_no_such_source\r\n");
            break;
        }
    }

    RunResult Run(const Case& c, std::map<std::string, std::string> environment) const {
        RunOptions options;
        options.fakeTime = "2009-01-06 14:15:00";
        options.extraEnvironment = std::move(environment);
        return test::RunProgram(dir_.Program(c.program), c.args, options);
    }

    // The libraries whose initialisers the dynamic loader ran in the run, by file name, as its
    // LD_DEBUG=libs logs show them (one log per process: faketime's and the program's).
    std::set<std::string> LoadedLibraries(const Case& c) const {
        const test::TempDir logs;
        Run(c, {{"LD_DEBUG", "libs"}, {"LD_DEBUG_OUTPUT", (logs / "ld").string()}});
        const std::string marker = "calling init: ";
        std::set<std::string> loaded;
        for (const auto& entry : fs::directory_iterator(logs.Path())) {
            std::istringstream log(test::ReadWholeFile(entry.path()));
            for (std::string line; std::getline(log, line);) {
                const auto at = line.find(marker);
                if (at != std::string::npos) {
                    loaded.insert(fs::path(line.substr(at + marker.size())).filename().string());
                }
            }
        }
        return loaded;
    }

    static std::set<std::string> ClientLibraries(const std::set<std::string>& loaded) {
        std::set<std::string> clients;
        for (const char* name : {kLibpq, kOdbc, kLibcurl}) {
            if (loaded.contains(name)) {
                clients.insert(name);
            }
        }
        return clients;
    }

    test::ProgramDir dir_;
    test::TempDir broken_;
};

TEST_F(ClientLibraryTest, EachRunLoadsOnlyTheClientLibrariesItNeeds) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        UseDatabase(c.database);
        const std::set<std::string> loaded = LoadedLibraries(c);
        // The programs are linked with SQLite: a log without it is no log of theirs.
        EXPECT_TRUE(loaded.contains("libsqlite3.so.0"));
        EXPECT_EQ(ClientLibraries(loaded), c.loads);
    }
}

// With broken files in the libraries' place the runs that do not need them work as ever, and
// each run that needs one ends with a run error that names it and says why.
TEST_F(ClientLibraryTest, AClientLibraryThatCannotBeLoadedIsARunErrorOfTheRunThatNeedsIt) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        UseDatabase(c.database);
        const RunResult result = Run(c, {{"LD_LIBRARY_PATH", broken_.Path().string()}});
        if (c.loads.empty()) {
            EXPECT_EQ(result.exitCode, 0) << result.standardError;
            EXPECT_EQ(result.standardError, "");
            continue;
        }
        EXPECT_NE(result.exitCode, 0);
        // One line: the library, the file the loader found, and the loader's reason.
        const std::string where = (broken_ / *c.loads.begin()).string();
        EXPECT_TRUE(result.standardError.starts_with(c.loadError + where + ": "))
            << result.standardError;
        EXPECT_EQ(std::count(result.standardError.begin(), result.standardError.end(), '\n'), 1)
            << result.standardError;
    }
}

} // namespace
} // namespace rill
