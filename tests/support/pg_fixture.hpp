#pragma once

#include <ostream>
#include <string>

#include <gtest/gtest.h>

namespace rill::test {

// Connection strings of the test PostgreSQL server (scripts/test-services start), from
// RILLFETCH_PG_ADMIN and RILLFETCH_PG_READER when set: the admin builds fixtures, the reader
// only reads what a test grants it.
std::string PgAdminConnectionString();
std::string PgReaderConnectionString();

// The two ways the programs reach PostgreSQL: psqlODBC, or the built-in client (libpq) for
// a postgresql:// setup line.
enum class PgClient { Odbc, Native };
std::string Name(PgClient client);
// The client's name in GoogleTest's messages.
void PrintTo(PgClient client, std::ostream* out);

// Superuser: a PostgreSQL superuser (RILLFETCH_PG_SUPERUSER, or rillfetch_super on the server
// of the admin's connection string).
enum class PgRole { Reader, Admin, Superuser };

// The setup line that connects `role` through `client`, with server options (libpq's "-c
// name=value" settings) for the session, e.g. "-c search_path=rf_test_1".
std::string PgSetupLine(PgClient client, PgRole role, const std::string& serverOptions = "");

// Runs SQL text as the admin through psql; throws std::runtime_error with psql's messages.
void RunPgAdminSql(const std::string& sql);
// Runs a query as `role` through psql and returns its rows, one per line, columns joined by
// "|"; throws std::runtime_error with psql's messages.
// `port`: another server of the same host (the hot standby), or empty for the role's own.
std::string RunPgQuery(PgRole role, const std::string& sql, const std::string& port = "");

// The hot standby of the test server (scripts/test-services start): its port, and the setup
// line of a client and role on it (the same line as PgSetupLine's with the standby's port).
std::string PgStandbyPort();
std::string PgStandbySetupLine(PgClient client, PgRole role, const std::string& serverOptions = "");
// Waits until the standby has replayed everything committed on the primary so far; false after
// 30 seconds.
bool WaitForStandby();

// One schema per test, so tests run in parallel. When the server cannot be reached the test is
// skipped, or fails when RILLFETCH_REQUIRE_SERVICES=1.
class PgSchemaTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    const std::string& Schema() const { return schema_; }
    // The schema-qualified name of a table of the test's schema.
    std::string Table(const std::string& name) const { return schema_ + "." + name; }
    // Runs fixture SQL as the admin with the test's schema first on the search path, then
    // grants the reader SELECT (and nothing else) on every table of the schema.
    void Fill(const std::string& sql) const;
    // Drops everything in the test's schema, for a test that builds its tables again.
    void EmptySchema() const;

private:
    std::string schema_;
};

// A PostgreSQL test that runs once through each client.
class PgClientTest : public PgSchemaTest, public ::testing::WithParamInterface<PgClient> {
protected:
    static PgClient Client() { return GetParam(); }
    // The setup line of the test's client and role, its search path on the test's schema first,
    // with further server options after it.
    std::string SetupLine(PgRole role = PgRole::Reader, const std::string& more = "") const {
        return PgSetupLine(Client(), role, "-c search_path=" + Schema() + more);
    }
};

inline const auto kBothPgClients = ::testing::Values(PgClient::Odbc, PgClient::Native);
inline std::string PgClientName(const ::testing::TestParamInfo<PgClient>& info) {
    return Name(info.param);
}

} // namespace rill::test
