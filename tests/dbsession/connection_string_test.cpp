/*
 * Checks the two connection-string classifiers against tables of inputs. NativeSqliteDatabase must
 * give a database path only when the driver is named SQLite3, whatever the case, braces, spaces or
 * key order. IsOleDbConnectionString must spot a Provider key.
 */
#include <gtest/gtest.h>

#include "dbsession/connection_string.hpp"

namespace rill {
namespace {

TEST(ConnectionStringTest, NativeSqliteOnlyForTheSqlite3DriverByName) {
    // A driver given as a library file path, or as plain SQLite, gives nullopt. An SQLite3 driver
    // with no Database key gives an empty path, not nullopt.
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"Driver=SQLite3;Database=/data/w.db", "/data/w.db"},
        {"driver={sqlite3};database=w.db;", "w.db"},
        {"DRIVER = {SQLite3} ; DATABASE = {/data/my;db.db}", "/data/my;db.db"},
        {"Database=/data/w.db;Driver=SQLite3", "/data/w.db"},
        {"Driver=SQLite3", ""},
        {"Driver=SQLite;Database=/data/w.db", std::nullopt},
        {"Driver=/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so;Database=/d/w.db", std::nullopt},
        {"DSN=wellspan", std::nullopt},
        {"Driver={PostgreSQL Unicode};Database=wellspan", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(NativeSqliteDatabase(text), expected) << text;
    }
}

TEST(ConnectionStringTest, OleDbStringsAreRecognised) {
    EXPECT_TRUE(IsOleDbConnectionString("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=x.mdb"));
    EXPECT_TRUE(IsOleDbConnectionString("Data Source=x; provider = SQLOLEDB"));
    // The word provider inside another key's value does not count; only a Provider key does.
    EXPECT_FALSE(
        IsOleDbConnectionString("Driver={PostgreSQL Unicode};Servername=provider.example"));
}

} // namespace
} // namespace rill
