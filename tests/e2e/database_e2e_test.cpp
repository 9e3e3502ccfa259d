// Both programs against database connections that go wrong: setup lines whose password a
// component would echo, a listener that never answers, a server frozen mid-run, a superuser
// role and statements that return no rows. Run end to end from temporary program directories.
#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <netinet/in.h>
#include <optional>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "db_paths.hpp"
#include "pg_fixture.hpp"
#include "program_runner.hpp"

namespace rill {
namespace {

using test::PgRole;
using test::ProgramDir;
using test::RunOptions;
using test::RunProgram;
using test::RunResult;

constexpr const char* kRunTime = "2009-01-06 14:15:00";

// The superuser role and the hot standby come with scripts/test-services start; a server made
// before they did is told to get them (or fails the test when the services are required).
std::optional<std::string> MissingService(const std::string& port = "") {
    try {
        (void)test::RunPgQuery(PgRole::Superuser, "SELECT 1;", port);
        return std::nullopt;
    } catch (const std::exception& error) {
        return std::string(error.what());
    }
}

bool ServicesRequired() {
    const char* required = std::getenv("RILLFETCH_REQUIRE_SERVICES");
    return required != nullptr && std::string(required) == "1";
}

#define SKIP_WITHOUT_SERVICE(...)                                                                  \
    if (const auto missing = MissingService(__VA_ARGS__)) {                                        \
        if (ServicesRequired()) {                                                                  \
            FAIL() << "a test service is required but unreachable: " << *missing;                  \
        }                                                                                          \
        GTEST_SKIP() << "run scripts/test-services start again: " << *missing;                     \
    }

// Every byte of the password, and its percent-decoded form, is absent from every text a run
// leaves: standard error and the output file of each program.
TEST(SetupLineSecretTest, APasswordNeverReachesStandardErrorOrTheFile) {
    struct Case {
        std::string line;
        std::string password;
    };
    const std::string odbc = "Driver={PostgreSQL Unicode};Servername=127.0.0.1;Port=55432;"
                             "Database=rillfetch_test;Username=rillfetch;";
    const std::vector<Case> cases = {
        {"postgresql://reader:Rd_S3cr3t_5521@[::1:55437/wellspan", "Rd_S3cr3t_5521"},
        {"postgresql://reader:Rd_S3cr3t_5521%ZZ@127.0.0.1:55432/wellspan", "Rd_S3cr3t_5521"},
        {"postgresql://reader:Rd_S3cr3t_5521@[]/wellspan", "Rd_S3cr3t_5521"},
        {"postgresql://reader:Rd_S3cr3t_5521@127.0.0.1:55432:x/wellspan", "Rd_S3cr3t_5521"},
        {"postgresql://reader:pa@ss_S3cr3t_77@127.0.0.1:55432/wellspan", "pa@ss_S3cr3t_77"},
        {"postgresql://reader:Rd%5FS3cr3t%5F55@127.0.0.1:1/wellspan", "Rd_S3cr3t_55"},
        {"postgresql://127.0.0.1:55432/w?user=reader&password=Qz_S3cr3t_77&sslmode=bogus",
         "Qz_S3cr3t_77"},
        {"postgresql://127.0.0.1:55432/w?password=Qz_S3cr3t_77&junk", "Qz_S3cr3t_77"},
        {"postgresql://127.0.0.1:55432/w?password=Qz_S3cr3t_77%00", "Qz_S3cr3t_77"},
        {"postgresql://127.0.0.1:55432/w?password=Qz_S3cr3t_77&connect_timeout=Qz_S3cr3t_77",
         "Qz_S3cr3t_77"},
        {"postgres://rillfetch:Wrong_S3cr3t_1@127.0.0.1:55432/rillfetch_test", "Wrong_S3cr3t_1"},
        {odbc + "Password=Od_S3cr3t_9;pqopt={sslmode=bogus}", "Od_S3cr3t_9"},
        {odbc + "PWD={Od;S3cr3t}}9};pqopt={password=Lq_S3cr3t_1 nonsense}", "Lq_S3cr3t_1"},
        {odbc + "PWD={Od;S3cr3t}}9};pqopt={password=Lq_S3cr3t_1 nonsense}", "Od;S3cr3t}9"},
        {odbc + "Password=Wrong_S3cr3t_2", "Wrong_S3cr3t_2"},
        {"Driver={PostgreSQL Unicode};Servername=[::1;Port=55432;Password=Od_S3cr3t_9",
         "Od_S3cr3t_9"},
        {"DSN=no_such_source;PWD=Od_S3cr3t_9", "Od_S3cr3t_9"},
        {"Driver=NoSuchDriver;PWD=Od_S3cr3t_9", "Od_S3cr3t_9"},
    };
    ProgramDir dir({"RillfetchSQL", "RillfetchNOW"});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        dir.WriteFile("Wellspan_setup.txt", c.line + "\r\n");
        RunOptions options;
        options.fakeTime = kRunTime;
        options.extraEnvironment["PGCONNECT_TIMEOUT"] = "5";
        const RunResult sql =
            RunProgram(dir.Program("RillfetchSQL"), {"0; SELECT 1; sql.txt"}, options);
        const RunResult now =
            RunProgram(dir.Program("RillfetchNOW"), {"rhour, 1024, -1, 2, now.txt"}, options);
        EXPECT_NE(sql.exitCode, 0);
        EXPECT_NE(now.exitCode, 0);
        const std::string file = dir.ReadFile("sql.txt");
        EXPECT_NE(sql.standardError, "");
        for (const std::string& text : {sql.standardError, now.standardError, file}) {
            EXPECT_EQ(text.find(c.password), std::string::npos) << text;
        }
    }
}

// A listener that accepts connections and never says a word: the connect attempt ends at the
// default timeout (30 s, here on a clock that runs 30 times faster) with libpq's reason.
class SilentListenerTest : public test::PgClientTest {
protected:
    void SetUp() override {
        PgClientTest::SetUp();
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        ASSERT_GE(listener_, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ASSERT_EQ(::listen(listener_, 8), 0);
        socklen_t length = sizeof address;
        ASSERT_EQ(::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length), 0);
        port_ = ntohs(address.sin_port);
    }
    void TearDown() override {
        if (listener_ >= 0) {
            ::close(listener_);
        }
        PgClientTest::TearDown();
    }
    // The setup line of the test's client, on the silent port.
    std::string SilentSetupLine() const {
        std::string line = test::PgSetupLine(Client(), PgRole::Reader);
        const std::string port = Client() == PgClient::Odbc ? "Port=55432" : ":55432/";
        const auto at = line.find(port);
        EXPECT_NE(at, std::string::npos) << line;
        line.replace(at,
                     port.size(),
                     Client() == PgClient::Odbc ? "Port=" + std::to_string(port_)
                                                : ":" + std::to_string(port_) + "/");
        return line;
    }

    using PgClient = test::PgClient;
    int listener_ = -1;
    int port_ = 0;
};

TEST_P(SilentListenerTest, TheConnectAttemptEndsAtTheDefaultTimeout) {
    ProgramDir dir({"RillfetchSQL"});
    dir.WriteFile("Wellspan_setup.txt", SilentSetupLine() + "\r\n");
    RunOptions options;
    options.fakeTime = kRunTime;
    options.clockSpeed = 30;
    const auto start = std::chrono::steady_clock::now();
    const RunResult result = RunProgram(dir.Program("RillfetchSQL"), {"0; SELECT 1"}, options);
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start)
            .count();
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.standardError.find("cannot connect"), std::string::npos)
        << result.standardError;
    EXPECT_NE(result.standardError.find("timeout expired"), std::string::npos)
        << result.standardError;
    EXPECT_LT(seconds, 20);
}

INSTANTIATE_TEST_SUITE_P(Clients, SilentListenerTest, test::kBothPgClients, test::PgClientName);

// The server's process of the run's session is stopped (SIGSTOP) while the run waits for a
// statement: the built-in client gives up after 10 minutes without a byte (here on a clock 60
// times faster), cancels, and the run ends as after any failed query: the file says why, and
// a DSS file keeps the series stored before.
class FrozenServerTest : public test::PgSchemaTest {
protected:
    void SetUp() override {
        PgSchemaTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        SKIP_WITHOUT_SERVICE();
    }

    // The server process of the session named `application`, once it runs a statement that
    // sleeps; -1 when none shows up within ten seconds.
    static int SleepingBackend(const std::string& application) {
        for (int attempt = 0; attempt < 200; ++attempt) {
            const std::string pid =
                test::RunPgQuery(PgRole::Superuser,
                                 "SELECT pid FROM pg_stat_activity WHERE application_name = '" +
                                     application + "' AND wait_event = 'PgSleep';");
            if (!pid.empty()) {
                return std::stoi(pid);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return -1;
    }

    // Runs the program, freezes its session's server process while it sleeps, and returns
    // the result and the seconds the run took.
    std::pair<RunResult, long> RunFrozen(const std::string& program, const std::string& arguments) {
        const std::string application = "rf_frozen_" + std::to_string(::getpid());
        dir_.WriteFile("Wellspan_setup.txt",
                       test::PgSetupLine(
                           test::PgClient::Native, PgRole::Reader, "-c search_path=" + Schema()) +
                           "&application_name=" + application + "\r\n");
        RunOptions options;
        options.fakeTime = kRunTime;
        options.clockSpeed = 60;
        const auto start = std::chrono::steady_clock::now();
        test::RunningProgram running(dir_.Program(program), {arguments}, options);
        const int backend = SleepingBackend(application);
        EXPECT_GT(backend, 0) << "the session's server process was not found";
        if (backend > 0 && ::kill(backend, SIGSTOP) != 0) {
            ADD_FAILURE() << "cannot stop the server process " << backend;
        }
        RunResult result = running.Wait();
        const long seconds = static_cast<long>(std::chrono::duration_cast<std::chrono::seconds>(
                                                   std::chrono::steady_clock::now() - start)
                                                   .count());
        if (backend > 0) {
            ::kill(backend, SIGCONT);
            ::kill(backend, SIGTERM);
        }
        return {result, seconds};
    }

    ProgramDir dir_{{"RillfetchSQL", "RillfetchNOW", "dssdump"}};
};

const std::string kSilenceReason =
    "PostgreSQL: the server sent nothing for 10 minutes; the statement was cancelled and the "
    "connection closed";

TEST_F(FrozenServerTest, RillfetchSqlEndsWithTheReason) {
    const auto [result, seconds] =
        RunFrozen("RillfetchSQL", "0; SELECT 1 AS one, pg_sleep(60)::text AS slept; frozen.txt");
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.standardError, "RillfetchSQL: " + kSilenceReason + "\n");
    EXPECT_TRUE(dir_.ReadFile("frozen.txt").ends_with(kSilenceReason + "\r\nTHE_END\r\n"))
        << dir_.ReadFile("frozen.txt");
    EXPECT_LT(seconds, 50);
}

TEST_F(FrozenServerTest, RillfetchNowKeepsTheSeriesStoredBefore) {
    Fill(test::FixtureSql("wellspan_tables", test::SqlDialect::Postgres) + R"sql(
        ALTER TABLE rhour RENAME TO rhour_rows;
        CREATE FUNCTION slow(id integer) RETURNS boolean LANGUAGE sql
            AS 'SELECT true FROM pg_sleep(CASE WHEN id = 1002 THEN 60 ELSE 0 END)';
        CREATE VIEW rhour AS SELECT * FROM rhour_rows WHERE slow(datatype_site_id);
        INSERT INTO rsite VALUES (1001, 'Weir', 'Flow', 'cfs', 4, 'ID', NULL),
                                 (1002, 'Dam', 'Flow', 'cfs', 4, 'ID', NULL);
        INSERT INTO rhour_rows VALUES (1001, '2009-01-05 01:00', 1.5),
                                      (1002, '2009-01-05 01:00', 2.5);
        INSERT INTO rupdate VALUES (0, NULL, 'Data are provisional.');
    )sql");
    const auto [result, seconds] = RunFrozen("RillfetchNOW", "rhour, 1001 1002, -1, 2, frozen.dss");
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.standardError.find(kSilenceReason), std::string::npos) << result.standardError;
    const std::string log = dir_.ReadFile("RillfetchOutput.txt");
    EXPECT_TRUE(log.ends_with(kSilenceReason + "\r\nTHE_END\r\n")) << log;
    EXPECT_LT(seconds, 50);
    const RunResult listing = RunProgram(dir_.Program("dssdump"), {(dir_ / "frozen.dss").string()});
    EXPECT_EQ(listing.exitCode, 0) << listing.standardError;
    EXPECT_EQ(listing.standardOutput, "/ID001/1001 Weir/FLOW/01Jan2009/1Hour/MSA/\n");
}

// A superuser's run goes on, and standard error tells once what a read-only transaction
// cannot stop.
class SuperuserTest : public test::PgClientTest {
protected:
    void SetUp() override {
        PgClientTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        SKIP_WITHOUT_SERVICE();
    }
};

TEST_P(SuperuserTest, EachProgramSaysSoOnceAndRuns) {
    Fill(test::FixtureSql("wellspan_tables", test::SqlDialect::Postgres) + R"sql(
        INSERT INTO rsite VALUES (1024, 'Weir', 'Flow', 'cfs', 4, 'ID', NULL);
        INSERT INTO rupdate VALUES (0, NULL, 'Data are provisional.');
    )sql");
    ProgramDir dir({"RillfetchSQL", "RillfetchNOW"});
    dir.WriteFile("Wellspan_setup.txt", SetupLine(PgRole::Superuser) + "\r\n");
    const std::string warning =
        ": warning: the setup line connects as \"rillfetch_super\", a PostgreSQL superuser: the "
        "run goes on, but its read-only transaction cannot stop what a superuser's statement "
        "does outside the database (COPY ... TO PROGRAM, dblink, lo_export); a role with SELECT "
        "rights only is the safe setup\n";
    RunOptions options;
    options.fakeTime = kRunTime;
    const RunResult sql = RunProgram(dir.Program("RillfetchSQL"), {"0; SELECT 1 AS one"}, options);
    EXPECT_EQ(sql.exitCode, 0);
    EXPECT_EQ(sql.standardError, "RillfetchSQL" + warning);
    EXPECT_EQ(dir.ReadFile("RillfetchOutput.txt"),
              test::CrLfLines({"SELECT 1 AS one;", "", "", "one\t", " 1 \t", "END", "THE_END"}));
    const RunResult now = RunProgram(dir.Program("RillfetchNOW"), {"rhour, 1024, -1, 2"}, options);
    EXPECT_EQ(now.exitCode, 0);
    EXPECT_EQ(now.standardError, "RillfetchNOW" + warning);

    // The reader's run says nothing of the kind.
    dir.WriteFile("Wellspan_setup.txt", SetupLine(PgRole::Reader) + "\r\n");
    const RunResult reader =
        RunProgram(dir.Program("RillfetchSQL"), {"0; SELECT 1 AS one"}, options);
    EXPECT_EQ(reader.exitCode, 0);
    EXPECT_EQ(reader.standardError, "");
}

// A statement that returns no rows and columns has run by the time that is known: the line
// says so, and that the run's transaction undoes what it did, not that it was refused.
TEST_P(SuperuserTest, AStatementWithoutRowsIsReportedAsRunAndRolledBack) {
    ProgramDir dir({"RillfetchSQL"});
    dir.WriteFile("Wellspan_setup.txt", SetupLine(PgRole::Reader) + "\r\n");
    Fill("CREATE TABLE level(id integer);");
    for (const std::string& statement :
         std::vector<std::string>{"SET search_path TO public",
                                  "COMMIT",
                                  "LISTEN wellspan",
                                  "LOCK TABLE " + Table("level") + " IN ACCESS SHARE MODE"}) {
        SCOPED_TRACE(statement);
        const RunResult result = RunProgram(dir.Program("RillfetchSQL"), {"0; " + statement});
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_NE(result.standardError.find(
                      "the statement ran but returned no rows and columns: only queries that "
                      "return rows can be exported, and what it did in the database is undone "
                      "when the run's transaction is rolled back"),
                  std::string::npos)
            << result.standardError;
        EXPECT_EQ(result.standardError.find("can be run"), std::string::npos);
    }
}

// psqlODBC cancels a statement at the query timeout through the server's statement_timeout:
// 10 minutes, unless the setup line's own server settings name one.
TEST_F(FrozenServerTest, PsqlOdbcRunsStatementsUnderTheQueryTimeout) {
    RunOptions options;
    for (const auto& [settings, shown] : std::vector<std::pair<std::string, std::string>>{
             {"", "10min"}, {"-c statement_timeout=5s", "5s"}}) {
        SCOPED_TRACE(shown);
        dir_.WriteFile("Wellspan_setup.txt",
                       test::PgSetupLine(test::PgClient::Odbc, PgRole::Reader, settings) + "\r\n");
        const RunResult result =
            RunProgram(dir_.Program("RillfetchSQL"),
                       {"0; SELECT current_setting('statement_timeout') AS timeout; timeout.txt"},
                       options);
        EXPECT_EQ(result.exitCode, 0) << result.standardError;
        EXPECT_NE(dir_.ReadFile("timeout.txt").find("\r\n" + shown + "\t\r\n"), std::string::npos)
            << dir_.ReadFile("timeout.txt");
    }
}

// psqlODBC gets its values put into the statement by the driver unless the setup line chooses
// server-side compiling itself; the report is the same either way, and the same as the
// built-in client's.
TEST_F(FrozenServerTest, PsqlOdbcReportsTheSameWithEitherWayOfPassingValues) {
    Fill(test::FixtureSql("wellspan_tables", test::SqlDialect::Postgres) + R"sql(
        INSERT INTO rsite VALUES (1001, 'Weir', 'Flow', 'cfs', 4, 'ID', 'Gauged'),
                                 (1003, 'Dam', 'Mean flow', 'cfs', 10, 'ID', NULL);
        INSERT INTO rhour VALUES (1001, '2009-01-05 01:00', 1.5), (1001, '2009-01-07 13:00', 2.25);
        INSERT INTO rday VALUES (1003, '2009-01-06 00:00', 7.125);
    )sql");
    RunOptions options;
    options.fakeTime = kRunTime;
    std::vector<std::string> reports;
    const std::string odbc =
        test::PgSetupLine(test::PgClient::Odbc, PgRole::Reader, "-c search_path=" + Schema());
    for (const std::string& line :
         {odbc,
          odbc + ";UseServerSidePrepare=1",
          test::PgSetupLine(
              test::PgClient::Native, PgRole::Reader, "-c search_path=" + Schema())}) {
        SCOPED_TRACE(line);
        dir_.WriteFile("Wellspan_setup.txt", line + "\r\n");
        const RunResult result =
            RunProgram(dir_.Program("RillfetchNOW"), {"rhour, 1001 1002 1003, -1, 2"}, options);
        EXPECT_EQ(result.exitCode, 0) << result.standardError;
        reports.push_back(dir_.ReadFile("RillfetchOutput.txt"));
    }
    EXPECT_EQ(reports[0], reports[1]);
    EXPECT_EQ(reports[0], reports[2]);
    EXPECT_NE(reports[0].find("     Wed 01:00PM >> 2.3 cfs"), std::string::npos) << reports[0];
}

INSTANTIATE_TEST_SUITE_P(Clients, SuperuserTest, test::kBothPgClients, test::PgClientName);

// A hot standby (streaming replication) serves both programs through both clients: the files
// are byte for byte the primary's. A line that lists two servers reaches the second when the
// first is down, and with target_session_attrs=prefer-standby prefers the standby.
class ReplicaTest : public test::PgClientTest {
protected:
    void SetUp() override {
        PgClientTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        SKIP_WITHOUT_SERVICE(test::PgStandbyPort());
        Fill(test::FixtureSql("wellspan_tables", test::SqlDialect::Postgres) +
             test::FixtureSql("bookkeeping") + test::FixtureSql("example_rows"));
        ASSERT_TRUE(test::WaitForStandby()) << "the standby did not catch up";
    }

    // The files both programs write with this setup line, and whether the server was the
    // standby.
    std::string Files(const std::string& line) {
        dir_.WriteFile("Wellspan_setup.txt", line + "\r\n");
        RunOptions options;
        options.fakeTime = kRunTime;
        const RunResult now =
            RunProgram(dir_.Program("RillfetchNOW"), {"rhour, 1024 15033 16033, -1, 2"}, options);
        EXPECT_EQ(now.exitCode, 0) << now.standardError;
        const RunResult sql = RunProgram(
            dir_.Program("RillfetchSQL"),
            {"1024 16033; SELECT date_time, value, pg_is_in_recovery() AS standby FROM rhour "
             "WHERE datatype_site_id=DSID ORDER BY date_time; sql.txt"},
            options);
        EXPECT_EQ(sql.exitCode, 0) << sql.standardError;
        return dir_.ReadFile("RillfetchOutput.txt") + dir_.ReadFile("sql.txt");
    }

    std::string Options() const { return "-c search_path=" + Schema(); }

    ProgramDir dir_{{"RillfetchSQL", "RillfetchNOW"}};
};

const std::string kOnStandby = "\tTrue\t";
const std::string kOnPrimary = "\tFalse\t";

TEST_P(ReplicaTest, TheStandbyGivesThePrimarysFiles) {
    const std::string primary = Files(test::PgSetupLine(Client(), PgRole::Reader, Options()));
    const std::string standby =
        Files(test::PgStandbySetupLine(Client(), PgRole::Reader, Options()));
    ASSERT_NE(primary.find(kOnPrimary), std::string::npos) << primary;
    ASSERT_NE(standby.find(kOnStandby), std::string::npos) << standby;
    std::string expected = primary;
    for (auto at = expected.find(kOnPrimary); at != std::string::npos;
         at = expected.find(kOnPrimary, at)) {
        expected.replace(at, kOnPrimary.size(), kOnStandby);
    }
    EXPECT_EQ(standby, expected);
    EXPECT_NE(standby.find("hist-Mon 10:00PM >> 3.4 ft"), std::string::npos) << standby;
}

TEST_P(ReplicaTest, TwoServersInOneLine) {
    const std::string primaryPort = "55432";
    const std::string standbyPort = test::PgStandbyPort();
    // Nothing listens on port 1: the first server is down.
    const auto twoServers = [&](const std::string& first,
                                const std::string& second,
                                const std::string& attributes) {
        std::string line = test::PgSetupLine(Client(), PgRole::Reader, Options());
        if (Client() == test::PgClient::Native) {
            const auto at = line.find(":" + primaryPort + "/");
            line.replace(at, primaryPort.size() + 2, ":" + first + ",127.0.0.1:" + second + "/");
            return line + "&target_session_attrs=" + attributes;
        }
        const auto at = line.find("Port=" + primaryPort);
        line.replace(at, primaryPort.size() + 5, "Port=" + first + "," + second);
        const auto server = line.find("Servername=127.0.0.1");
        line.replace(server, 20, "Servername=127.0.0.1,127.0.0.1");
        const auto options = line.find("pqopt={");
        return line.insert(options + 7, "target_session_attrs=" + attributes + " ");
    };
    const std::string standby =
        Files(test::PgStandbySetupLine(Client(), PgRole::Reader, Options()));
    EXPECT_EQ(Files(twoServers("1", standbyPort, "any")), standby);
    const std::string primary = Files(test::PgSetupLine(Client(), PgRole::Reader, Options()));
    EXPECT_EQ(Files(twoServers("1", primaryPort, "prefer-standby")), primary);
    // psqlODBC passes the list to libpq but keeps to the first server that answers.
    if (Client() == test::PgClient::Native) {
        EXPECT_EQ(Files(twoServers(primaryPort, standbyPort, "prefer-standby")), standby);
    }
}

INSTANTIATE_TEST_SUITE_P(Clients, ReplicaTest, test::kBothPgClients, test::PgClientName);

} // namespace
} // namespace rill
