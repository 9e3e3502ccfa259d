/*
 * Gives the tests PostgreSQL access through the psql program. Connection strings come from
 * environment variables, with fixed defaults, in ODBC keyword form, and they can be turned into
 * ODBC or libpq setup lines for the main server or the standby. All SQL goes through RunPsql,
 * which writes it to a temporary file and passes the admin settings as psql options. PgSchemaTest
 * checks once per test program whether the server answers, then gives each test an empty schema
 * named after the process, readable by the reader role, and drops it afterwards.
 */
#include "pg_fixture.hpp"

#include <cctype>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <unistd.h>

#include "dbsession/connection_string.hpp"
#include "program_runner.hpp"

namespace rill::test {

namespace {

// These defaults apply when the environment variable is unset or empty.
constexpr const char* kDefaultAdmin =
    "Driver={PostgreSQL Unicode};Servername=127.0.0.1;Port=55432;Database=rillfetch_test;"
    "Username=rillfetch_admin;Password=rillfetch_admin";
constexpr const char* kDefaultReader =
    "Driver={PostgreSQL Unicode};Servername=127.0.0.1;Port=55432;Database=rillfetch_test;"
    "Username=rillfetch;Password=rillfetch";

std::string FromEnvironment(const char* name, const char* fallback) {
    const char* value = std::getenv(name);
    // An empty variable counts as unset, so the fallback is used.
    return value != nullptr && *value != '\0' ? value : fallback;
}

// The first of the keywords psqlODBC accepts for one setting.
std::string Setting(const std::string& connectionString,
                    std::initializer_list<const char*> keywords,
                    const char* fallback) {
    // Keywords are tried in order and the first one present wins, so "Username" is preferred to
    // "UID" or "User".
    for (const char* keyword : keywords) {
        if (auto value = ConnectionStringValue(connectionString, keyword)) {
            return *value;
        }
    }
    return fallback;
}

std::string ReaderRole() {
    return Setting(PgReaderConnectionString(), {"Username", "UID", "User"}, "rillfetch");
}

RunResult RunPsql(const std::string& sql,
                  const std::string& admin = PgAdminConnectionString(),
                  const std::vector<std::string>& more = {}) {
    // The SQL is run from a file with -f; the scratch directory and the file go away when RunPsql
    // returns.
    TempDir scratch;
    scratch.WriteFile("fixture.sql", sql);
    RunOptions options;
    // The password goes through PGPASSWORD, and a 5-second connect timeout makes an unreachable
    // server fail quickly instead of hanging.
    options.extraEnvironment["PGPASSWORD"] = Setting(admin, {"Password", "PWD"}, "");
    options.extraEnvironment["PGCONNECT_TIMEOUT"] = "5";
    // -X skips any psqlrc, and ON_ERROR_STOP=1 makes the first failing statement end psql with a
    // nonzero exit code.
    std::vector<std::string> args = {"-X",
                                     "-q",
                                     "-v",
                                     "ON_ERROR_STOP=1",
                                     "-h",
                                     Setting(admin, {"Servername", "Server"}, "127.0.0.1"),
                                     "-p",
                                     Setting(admin, {"Port"}, "5432"),
                                     "-U",
                                     Setting(admin, {"Username", "UID", "User"}, ""),
                                     "-d",
                                     Setting(admin, {"Database"}, ""),
                                     "-f",
                                     (scratch / "fixture.sql").string()};
    // Extra arguments follow the defaults; RunPgQuery uses them for -A, -t and a second -p.
    args.insert(args.end(), more.begin(), more.end());
    return RunProgram("psql", args, options);
}

// Asked once per test program; the answer holds psql's complaint when the server is away.
const std::optional<std::string>& ServerProblem() {
    // As a function-local static, the probe runs once, on first use. An empty optional means the
    // server answered, and a thrown exception is kept as the problem text.
    static const std::optional<std::string> problem = []() -> std::optional<std::string> {
        try {
            const RunResult result = RunPsql("SELECT 1;");
            if (result.exitCode != 0) {
                return result.standardError;
            }
            return std::nullopt;
        } catch (const std::exception& error) {
            return std::string(error.what());
        }
    }();
    return problem;
}

} // namespace

std::string PgAdminConnectionString() {
    return FromEnvironment("RILLFETCH_PG_ADMIN", kDefaultAdmin);
}

std::string PgReaderConnectionString() {
    return FromEnvironment("RILLFETCH_PG_READER", kDefaultReader);
}

std::string Name(PgClient client) {
    // Any client other than Odbc is named "Native".
    return client == PgClient::Odbc ? "Odbc" : "Native";
}

void PrintTo(PgClient client, std::ostream* out) {
    *out << Name(client);
}

namespace {

// Every byte but letters, digits and -._~ as %XX, for a URI.
std::string PercentEncoded(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (std::isalnum(byte) != 0 || c == '-' || c == '.' || c == '_' || c == '~') {
            out += c;
        } else {
            // Each other byte becomes two uppercase hex digits, so "p@ss word" becomes
            // "p%40ss%20word".
            out += '%';
            out += kHex[byte >> 4];
            out += kHex[byte & 0x0F];
        }
    }
    return out;
}

} // namespace

namespace {

std::string PgSuperuserConnectionString() {
    const std::string admin = PgAdminConnectionString();
    // By default, the superuser uses the admin's server, port and database with its own fixed
    // role; RILLFETCH_PG_SUPERUSER replaces the whole string.
    return FromEnvironment("RILLFETCH_PG_SUPERUSER",
                           ("Driver={PostgreSQL Unicode};Servername=" +
                            Setting(admin, {"Servername", "Server"}, "127.0.0.1") +
                            ";Port=" + Setting(admin, {"Port"}, "5432") +
                            ";Database=" + Setting(admin, {"Database"}, "") +
                            ";Username=rillfetch_super;Password=rillfetch_super")
                               .c_str());
}

} // namespace

std::string PgSetupLine(PgClient client, PgRole role, const std::string& serverOptions) {
    // Any role other than Admin or Superuser gets the reader string.
    const std::string odbc = role == PgRole::Admin       ? PgAdminConnectionString()
                             : role == PgRole::Superuser ? PgSuperuserConnectionString()
                                                         : PgReaderConnectionString();
    if (client == PgClient::Odbc) {
        // In ODBC form, server options go in a pqopt clause inside single quotes.
        return serverOptions.empty() ? odbc : odbc + ";pqopt={options='" + serverOptions + "'}";
    }
    // The same server, database and role as libpq's URI.
    std::string uri =
        "postgresql://" + PercentEncoded(Setting(odbc, {"Username", "UID", "User"}, "")) + ":" +
        PercentEncoded(Setting(odbc, {"Password", "PWD"}, "")) + "@" +
        Setting(odbc, {"Servername", "Server"}, "127.0.0.1") + ":" +
        Setting(odbc, {"Port"}, "5432") + "/" + PercentEncoded(Setting(odbc, {"Database"}, ""));
    if (!serverOptions.empty()) {
        // The options are percent-encoded too, so "-c x=1" becomes "-c%20x%3D1".
        uri += "?options=" + PercentEncoded(serverOptions);
    }
    return uri;
}

void RunPgAdminSql(const std::string& sql) {
    const RunResult result = RunPsql(sql);
    if (result.exitCode != 0) {
        throw std::runtime_error("psql failed: " + result.standardError);
    }
}

std::string RunPgQuery(PgRole role, const std::string& sql, const std::string& port) {
    const std::string odbc = role == PgRole::Admin       ? PgAdminConnectionString()
                             : role == PgRole::Superuser ? PgSuperuserConnectionString()
                                                         : PgReaderConnectionString();
    // -A and -t make psql print only the bare values, one row per line; an empty port keeps the
    // port from the connection string.
    std::vector<std::string> more = {"-A", "-t"};
    if (!port.empty()) {
        more.insert(more.end(), {"-p", port});
    }
    const RunResult result = RunPsql(sql, odbc, more);
    if (result.exitCode != 0) {
        throw std::runtime_error("psql failed: " + result.standardError);
    }
    return result.standardOutput;
}

std::string PgStandbyPort() {
    return FromEnvironment("RILLFETCH_PG_STANDBY_PORT", "55433");
}

std::string PgStandbySetupLine(PgClient client, PgRole role, const std::string& serverOptions) {
    std::string line = PgSetupLine(client, role, serverOptions);
    // The port looked for is always the admin string's port, whatever the role. When the role's
    // line uses another port, no match is found and the function throws.
    const std::string port = Setting(PgAdminConnectionString(), {"Port"}, "5432");
    // In native form, the port is matched with its ':' and '/', so only the port of the URI is
    // replaced; for example, ":55432/" becomes ":55433/".
    const std::string from = client == PgClient::Odbc ? "Port=" + port : ":" + port + "/";
    const std::string to =
        client == PgClient::Odbc ? "Port=" + PgStandbyPort() : ":" + PgStandbyPort() + "/";
    const auto at = line.find(from);
    if (at == std::string::npos) {
        throw std::runtime_error("no port in the setup line " + line);
    }
    return line.replace(at, from.size(), to);
}

bool WaitForStandby() {
    const std::string lsn = RunPgQuery(PgRole::Admin, "SELECT pg_current_wal_lsn();");
    // Only the first line of psql's output is kept as the position to wait for.
    const std::string trimmed = lsn.substr(0, lsn.find_first_of("\r\n"));
    // The standby is polled up to 300 times, 100 ms apart, for about 30 seconds plus the time the
    // queries take.
    for (int attempt = 0; attempt < 300; ++attempt) {
        const std::string caught =
            RunPgQuery(PgRole::Admin,
                       "SELECT pg_last_wal_replay_lsn() >= '" + trimmed + "'::pg_lsn;",
                       PgStandbyPort());
        // psql prints a true boolean as "t" in tuples-only mode.
        if (caught.starts_with("t")) {
            return true;
        }
        ::usleep(100'000);
    }
    return false;
}

void PgSchemaTest::SetUp() {
    // An unreachable server skips the test, unless RILLFETCH_REQUIRE_SERVICES is "1", which turns
    // the skip into a failure.
    if (const auto& problem = ServerProblem()) {
        const char* require = std::getenv("RILLFETCH_REQUIRE_SERVICES");
        if (require != nullptr && std::string(require) == "1") {
            FAIL() << "the test PostgreSQL server is required but unreachable: " << *problem;
        }
        GTEST_SKIP() << "no test PostgreSQL server (scripts/test-services start): " << *problem;
    }
    // Naming the schema by process id keeps test programs that run at once apart; tests in one
    // process share the name, and each SetUp empties the schema again.
    schema_ = "rf_test_" + std::to_string(::getpid());
    EmptySchema();
}

void PgSchemaTest::EmptySchema() const {
    // Dropping and then creating the schema leaves it empty; the reader gets USAGE here and SELECT
    // only through Fill.
    RunPgAdminSql("DROP SCHEMA IF EXISTS " + schema_ + " CASCADE;\nCREATE SCHEMA " + schema_ +
                  ";\nGRANT USAGE ON SCHEMA " + schema_ + " TO " + ReaderRole() + ";\n");
}

void PgSchemaTest::TearDown() {
    // schema_ stays empty when SetUp skipped or failed before naming it, so nothing is dropped.
    if (!schema_.empty()) {
        RunPgAdminSql("DROP SCHEMA IF EXISTS " + schema_ + " CASCADE;\n");
    }
}

void PgSchemaTest::Fill(const std::string& sql) const {
    // The search path makes unqualified names in the SQL land in the test schema. The grant runs
    // after the SQL, so it covers only the tables that exist once the SQL has run.
    RunPgAdminSql("SET search_path TO " + schema_ + ";\n" + sql +
                  "\nGRANT SELECT ON ALL TABLES IN SCHEMA " + schema_ + " TO " + ReaderRole() +
                  ";\n");
}

} // namespace rill::test
