/*
 * Checks the pieces that turn window-export rows into DSS time series and report how they were
 * stored. These are the texts of store statuses, the one-line problem message, the E part and
 * sub-daily flag from a table name, steps in minutes, the start date and time, and how
 * DssSeriesBuilder lays rows into evenly spaced slots. The last test runs WriteDssSeries with no
 * DSS file open and reads back the log it writes. Each table-driven test loops over its cases and
 * tags any failure with the case.
 */
#include <limits>

#include <gtest/gtest.h>

#include "program_runner.hpp"
#include "windowexport/dss_output.hpp"
#include "windowexport/dss_store_message.hpp"
#include "windowexport/run_context.hpp"

namespace rill::windowexport {
namespace {

// Builds a DateTime from calendar fields. The hour, minute and second default to zero, and the
// last CivilDateTime field is always 0 here.
DateTime At(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
    return ToDateTime(CivilDateTime{y, mo, d, h, mi, s, 0});
}

// The lowest finite float, expected in every slot that no row filled.
constexpr float kMissing = -std::numeric_limits<float>::max();

TEST(DssStoreMessageTest, TextsOfTheStoreStatuses) {
    // Statuses that have a text return it exactly, including the CR LF pairs inside status 53.
    // Statuses 0, 1, 5, 52, 54 and -1 return an empty string.
    const std::vector<std::pair<int, std::string>> cases = {
        {4, "All of the input data provided were missing data flags (-901)."},
        {11, "The number of values to store is less than one."},
        {12, "A non-standard time interval was provided in the ' E' part of the pathname."},
        {15, "The starting date or time is invalid."},
        {24, "The pathname given does not meet the regular-interval time series conventions."},
        {51,
         "Unrecognized data compression scheme (when ZSCOMP is called prior to ZSRTS). Valid "
         "schemes are 0 to 5."},
        {53,
         "Invalid precision exponent specified for the \r\ndelta data compression method (when "
         "ZSCOMP is called prior to \r\nZSRTS). The precision exponent range is -6 to 6."},
        {0, ""},
        {1, ""},
        {5, ""},
        {52, ""},
        {54, ""},
        {-1, ""},
    };
    for (const auto& [status, text] : cases) {
        EXPECT_EQ(DssStoreMessage(status), text) << status;
    }
}

TEST(DssProblemLineTest, TheReasonCompletesTheMessage) {
    struct Case {
        DssMessage message;
        std::string line;
    };
    // The expected lines: the reason follows the text after ": ", but no second ": " is added when
    // the text already ends in one. An empty reason leaves the text alone. Line breaks go, so the
    // result is one line: "two\nlines" becomes "two lines", and status 53's CR LF pairs drop out.
    const std::vector<Case> cases = {
        {{"Could not open /data/x.dss", "cannot open /data/x.dss: Permission denied"},
         "Could not open /data/x.dss: cannot open /data/x.dss: Permission denied"},
        {{"Stage;ft;North Fork;4;UT;1024: ", "cannot write /data/x.dss at byte 8: File too large"},
         "Stage;ft;North Fork;4;UT;1024: cannot write /data/x.dss at byte 8: File too large"},
        {{"Stage;ft;North Fork;4;UT;1024: The starting date or time is invalid.", ""},
         "Stage;ft;North Fork;4;UT;1024: The starting date or time is invalid."},
        {{"D: " + DssStoreMessage(53), "two\nlines"},
         "D: Invalid precision exponent specified for the delta data compression method (when "
         "ZSCOMP is called prior to ZSRTS). The precision exponent range is -6 to 6.: two lines"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DssProblemLine(c.message), c.line) << c.message.text;
    }
}

TEST(DssIntervalTest, TableNamesGiveTheEPart) {
    struct Case {
        std::string table;
        std::int64_t step;
        std::string ePart;
        bool subDaily;
    };
    // Table names match in any letter case but only exactly, so "rhours" and "rweek" give no E
    // part. Only runit uses the step, written as it is: 0 and -5 give "0MIN" and "-5MIN". rhour
    // stays "1HOUR" whatever the step.
    const std::vector<Case> cases = {
        {"ryear", 0, "1YEAR", false},
        {"RMONTH", 0, "1MONTH", false},
        {"rDay", 0, "1DAY", false},
        {"rHour", 0, "1HOUR", true},
        {"RHOUR", 5, "1HOUR", true},
        {"runit", 15, "15MIN", true},
        {"RUNIT", 0, "0MIN", true},
        {"runit", -5, "-5MIN", true},
        {"rweek", 0, "", false},
        {"rhours", 0, "", false},
    };
    for (const auto& c : cases) {
        const DssInterval interval = IntervalOfTable(c.table, c.step);
        EXPECT_EQ(interval.ePart, c.ePart) << c.table;
        EXPECT_EQ(interval.subDaily, c.subDaily) << c.table;
    }
}

TEST(DssIntervalTest, StepIsCountedInWholeMinutes) {
    // The count goes by minute marks, not elapsed seconds: 00:00:59 to 00:01:00 is one second
    // apart yet counts as 1.
    EXPECT_EQ(StepMinutes(At(2009, 1, 5, 0, 0), At(2009, 1, 5, 0, 15)), 15);
    EXPECT_EQ(StepMinutes(At(2009, 1, 5, 0, 0, 59), At(2009, 1, 5, 0, 1, 0)), 1);
    // January has 31 days, so 31 * 1440 = 44640 minutes.
    EXPECT_EQ(StepMinutes(At(2009, 1, 1), At(2009, 2, 1)), 31 * 1440);
    // Far wider than 16 bits: a yearly series.
    EXPECT_EQ(StepMinutes(At(2000, 1, 1), At(2001, 1, 1)), 366 * 1440);
}

TEST(DssStartTest, MidnightIsStoredAs2400) {
    struct Case {
        DateTime first;
        bool subDaily;
        std::string date;
        std::string time;
    };
    // A sub-daily series that starts at midnight is stored as 2400 of the day before, even across
    // a year end; a daily one keeps its own date with 2400. Seconds are dropped, so 23:59:59 gives
    // 2359 and 00:00:30 counts as midnight.
    const std::vector<Case> cases = {
        {At(2009, 1, 5), true, "04 Jan 2009", "2400"},
        {At(2009, 1, 1), true, "31 Dec 2008", "2400"},
        {At(2009, 1, 5), false, "05 Jan 2009", "2400"},
        {At(2009, 1, 5, 6, 30), true, "05 Jan 2009", "0630"},
        {At(2009, 1, 5, 6, 30), false, "05 Jan 2009", "0630"},
        {At(2009, 1, 5, 23, 59, 59), true, "05 Jan 2009", "2359"},
        {At(2009, 1, 5, 0, 0, 30), true, "04 Jan 2009", "2400"},
    };
    for (const auto& c : cases) {
        const DssStart start = StartDateAndTime(c.first, c.subDaily);
        EXPECT_EQ(start.date, c.date);
        EXPECT_EQ(start.time, c.time);
    }
}

TEST(DssSlotsTest, ValuesGoToTheSlotsOfTheirOwnTimes) {
    struct Case {
        std::string name;
        std::string table;
        std::int64_t fallbackStep; // the run's last step, for a series of one row
        std::vector<std::pair<DateTime, float>> rows;
        std::vector<float> expected;
    };
    // Slots run from the first row's time at the series step, and every empty slot holds kMissing.
    // In the unit case the step of 15 comes from the first two rows, so 00:00, 00:15 and 01:00
    // fill slots 0, 1 and 4 of five. Months and years count calendar steps: January, February and
    // May give five slots. A row inside an already filled slot replaces its value (02:00:20 lands
    // on 02:00). After 01:00, 05:00 and 02:00, only two slots remain. An unknown table keeps the
    // values in row order with no gaps.
    const std::vector<Case> cases = {
        {"regular hourly",
         "rhour",
         0,
         {{At(2009, 1, 5, 1), 1}, {At(2009, 1, 5, 2), 2}, {At(2009, 1, 5, 3), 3}},
         {1, 2, 3}},
        {"one missing hour",
         "rhour",
         0,
         {{At(2009, 1, 5, 1), 1}, {At(2009, 1, 5, 2), 2}, {At(2009, 1, 5, 4), 4}},
         {1, 2, kMissing, 4}},
        {"unit values with a gap",
         "runit",
         60,
         {{At(2009, 1, 5, 0, 0), 1}, {At(2009, 1, 5, 0, 15), 2}, {At(2009, 1, 5, 1, 0), 5}},
         {1, 2, kMissing, kMissing, 5}},
        {"daily with a missing day",
         "rday",
         0,
         {{At(2009, 1, 5), 5}, {At(2009, 1, 7), 7}},
         {5, kMissing, 7}},
        {"calendar months",
         "rmonth",
         0,
         {{At(2009, 1, 1), 1}, {At(2009, 2, 1), 2}, {At(2009, 5, 1), 5}},
         {1, 2, kMissing, kMissing, 5}},
        {"years",
         "ryear",
         0,
         {{At(2000, 1, 1), 1}, {At(2003, 1, 1), 4}},
         {1, kMissing, kMissing, 4}},
        {"one row", "runit", 0, {{At(2009, 1, 5), 7}}, {7}},
        {"one row with the run's step", "runit", 15, {{At(2009, 1, 5), 7}}, {7}},
        {"a later row for the same hour wins",
         "rhour",
         0,
         {{At(2009, 1, 5, 1), 1}, {At(2009, 1, 5, 2), 2}, {At(2009, 1, 5, 2, 0, 20), 3}},
         {1, 3}},
        {"rows out of order beyond the last are dropped",
         "rhour",
         0,
         {{At(2009, 1, 5, 1), 1}, {At(2009, 1, 5, 5), 5}, {At(2009, 1, 5, 2), 2}},
         {1, 2}},
        {"table without an interval keeps row order",
         "rother",
         0,
         {{At(2009, 1, 5, 1), 1}, {At(2009, 1, 5, 9), 9}},
         {1, 9}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DssSeriesBuilder builder(c.table, c.fallbackStep);
        for (const auto& [time, value] : c.rows) {
            builder.Add(time, value);
        }
        const DssSeries series = builder.Finish();
        // rowCount counts every row added, including rows replaced or dropped from the slots.
        // firstTime is the first row's time.
        EXPECT_EQ(series.slots, c.expected);
        EXPECT_EQ(series.rowCount, c.rows.size());
        EXPECT_EQ(series.firstTime, c.rows.front().first);
    }
}

TEST(DssSlotsTest, TheStepOfAUnitSeriesComesFromItsFirstTwoRows) {
    // A fallback step of 60 is passed, but the five minutes between the first two rows take its
    // place.
    DssSeriesBuilder builder("runit", 60);
    builder.Add(At(2009, 1, 5, 0, 0), 1);
    builder.Add(At(2009, 1, 5, 0, 5), 2);
    const DssSeries series = builder.Finish();
    EXPECT_EQ(series.stepMinutes, 5);
    EXPECT_EQ(series.interval.ePart, "5MIN");
}

// A store status without a text of its own still names the series in the message line; here
// the store is refused because no DSS file was opened into the file table.
TEST(WriteDssSeriesTest, StatusWithoutTextLeavesTheDescriptorAndColon) {
    test::TempDir dir;
    RunContext context;
    // The log goes to a file in the test folder so that the lines written can be compared byte for
    // byte.
    context.output.Open((dir / "log.txt").string());
    DssSeriesBuilder builder("rhour", 0);
    builder.Add(At(2009, 1, 5, 1), 1.0F);
    builder.Add(At(2009, 1, 5, 2), 2.0F);
    DssSeries series = builder.Finish();
    WriteDssSeries(context, "Stage;ft;North Fork;4;UT;1024", series);
    context.output.Close();
    EXPECT_EQ(context.dssMessage.text, "Stage;ft;North Fork;4;UT;1024: ");
    EXPECT_EQ(context.dssMessage.reason, "no DSS file is open");
    // The log holds a count line for the two values, which keeps a blank before its CR LF, and
    // then the message line.
    EXPECT_EQ(dir.ReadFile("log.txt"),
              "Stage;ft;North Fork;4;UT;1024 values: 2 \r\n"
              "Stage;ft;North Fork;4;UT;1024: \r\n");
}

} // namespace
} // namespace rill::windowexport
