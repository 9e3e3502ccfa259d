/*
 * Checks the SQL text the export sends and the guards on what goes into it. These cover the site
 * query, the table chosen for each data type, the window ends cut to the minute, and the data
 * query assembled from ready-made literals. They also cover DSID text read as a 64-bit number and
 * the checks that reject DSID items and table names by throwing RunError. Each test calls its
 * function directly, with no database.
 */
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/run_error.hpp"
#include "windowexport/export_request.hpp"
#include "windowexport/series_query.hpp"

namespace rill::windowexport {
namespace {

// Builds a DateTime from civil fields, with zero milliseconds and the seconds defaulting to 0.
DateTime At(int y, int mo, int d, int h, int mi, int s = 0) {
    return ToDateTime(CivilDateTime{y, mo, d, h, mi, s, 0});
}

// The DSID appears as given, without quotes. The expected text has no blank after "unit_name,",
// and a change there fails the test.
TEST(SeriesQueryTest, SiteQueryText) {
    EXPECT_EQ(SiteQueryText("1024"),
              "Select site_name, datatype_name, unit_name,datatype_id, state, notes from rsite "
              "where datatype_site_id=1024");
}

// Data types 10, 11 and 27 get rday whatever table is asked for; every other id shown keeps the
// table passed in, so 4, 9 and 26 stay rhour.
TEST(SeriesQueryTest, DailyTableForDataTypes10_11And27) {
    const std::vector<std::pair<std::int16_t, std::string>> cases = {
        {10, "rday"}, {11, "rday"}, {27, "rday"}, {4, "rhour"}, {9, "rhour"}, {26, "rhour"}};
    for (const auto& [datatypeId, expected] : cases) {
        EXPECT_EQ(QueryTable("rhour", datatypeId), expected) << datatypeId;
    }
}

// The window's ends are sent to the minute; the unit-value start 60.48 s after midnight
// stands for 00:01.
TEST(SeriesQueryTest, WindowEndsAreSentToTheMinute) {
    // The seconds are dropped, not rounded: 23:59:59 gives 23:59 and 13:45:30 gives 13:45.
    const std::vector<std::pair<DateTime, DateTime>> cases = {
        {At(2009, 1, 5, 0, 0), At(2009, 1, 5, 0, 0)},
        {At(2009, 1, 5, 0, 0) + kUnitTableStartShiftDays, At(2009, 1, 5, 0, 1)},
        {At(2009, 1, 8, 13, 45, 30), At(2009, 1, 8, 13, 45)},
        {At(2009, 12, 31, 23, 59, 59), At(2009, 12, 31, 23, 59)},
    };
    for (const auto& [value, minute] : cases) {
        EXPECT_EQ(MinuteShown(value), minute) << FormatIsoDateTime(value);
    }
}

// Table, id and both date literals are inserted exactly as given. The same function therefore
// serves quoted strings and ODBC {ts ...} escapes, and a signed id like -1024.
TEST(SeriesQueryTest, DataQueryTextTakesTheDatabasesLiterals) {
    EXPECT_EQ(DataQueryText("runit", "-1024", "'2009-01-05 00:01:00'", "'2009-01-08 13:45:00'"),
              "select datatype_site_id, date_time, value from runit where "
              "datatype_site_id=-1024 and date_time between '2009-01-05 00:01:00' and "
              "'2009-01-08 13:45:00' order by date_time;");
    EXPECT_EQ(
        DataQueryText("rhour", "1024", "{ts '2009-01-05 00:00:00'}", "{ts '2009-01-08 00:00:00'}"),
        "select datatype_site_id, date_time, value from rhour where datatype_site_id=1024 and "
        "date_time between {ts '2009-01-05 00:00:00'} and {ts '2009-01-08 00:00:00'} order by "
        "date_time;");
}

// Items within 64 bits go to the database as numbers; longer ones as their digits.
TEST(SeriesQueryTest, DsidNumbersStopAt64Bits) {
    // A sign and leading zeros are accepted ("007" is 7), and both 64-bit bounds parse exactly.
    // One past INT64_MAX gives nullopt instead of wrapping.
    const std::vector<std::pair<std::string, std::optional<std::int64_t>>> cases = {
        {"1024", 1024},
        {"+123", 123},
        {"-12", -12},
        {"007", 7},
        {"9223372036854775807", INT64_MAX},
        {"-9223372036854775808", INT64_MIN},
        {"9223372036854775808", std::nullopt},
        {"99999999999999999999", std::nullopt},
    };
    for (const auto& [item, number] : cases) {
        EXPECT_EQ(DsidNumber(item), number) << item;
    }
}

TEST(SeriesQueryTest, DsidItemsMustBeWholeNumbers) {
    // Being a whole number and fitting in 64 bits are separate checks. The 20-digit item passes
    // here although DsidNumber gives nullopt for it.
    for (const std::string item : {"1024", "-12", "+123", "000", "99999999999999999999"}) {
        EXPECT_NO_THROW(CheckDsidItem(item)) << item;
    }
    // These are rejected: trailing punctuation, a doubled or lone sign, decimals, exponents, hex,
    // separators and a tab inside the digits.
    for (const std::string item :
         {"10x4", "1024;", "1024)", "--1", "+", "-", "1.5", "abc", "1e3", "1,2", "0x10", "1\t2"}) {
        // ADD_FAILURE is reached only when nothing is thrown; an exception of another type escapes
        // the catch and fails the test through gtest.
        try {
            CheckDsidItem(item);
            ADD_FAILURE() << "accepted " << item;
        } catch (const RunError& error) {
            // The whole message is compared, with the item quoted exactly as passed.
            EXPECT_EQ(error.what(),
                      "DSID \"" + item +
                          "\" is not a whole number; it is not sent to the database");
        }
    }
}

TEST(SeriesQueryTest, TableNamesMustBeIdentifiers) {
    // Accepted names use letters, digits and underscores and may start with a digit. At most one
    // dot may join two non-empty parts.
    for (const std::string name : {"rhour", "RUNIT", "r_2", "_x", "9t", "wellspan.rhour"}) {
        EXPECT_NO_THROW(CheckTableName(name)) << name;
    }
    // Rejected names include the empty name, a blank, two dots, a dot at either end, other
    // punctuation, quoted or bracketed forms and non-ASCII letters.
    for (const std::string name : {"",
                                   "rhour x",
                                   "a.b.c",
                                   ".rhour",
                                   "rhour.",
                                   "rhour;drop",
                                   "r-hour",
                                   "\"rhour\"",
                                   "[rhour]",
                                   "rhour--",
                                   "r\xC3\xA9sum\xC3\xA9"}) {
        try {
            CheckTableName(name);
            ADD_FAILURE() << "accepted " << name;
        } catch (const RunError& error) {
            // Only the quoted name is looked for in the message, so its other wording may change.
            EXPECT_NE(std::string(error.what()).find("\"" + name + "\""), std::string::npos)
                << error.what();
        }
    }
}

} // namespace
} // namespace rill::windowexport
