#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "windowexport/report_lines.hpp"

namespace rill::windowexport {
namespace {

DateTime At(int y, int mo, int d, int h, int mi, int s = 0) {
    return ToDateTime(CivilDateTime{y, mo, d, h, mi, s, 0});
}

TEST(ReportLinesTest, BlockLines) {
    EXPECT_EQ(NotFoundLine("15033"), "15033 not found.");
    EXPECT_EQ(NotFoundLine(""), " not found.");
    EXPECT_EQ(NotFoundLine("12"), "12 not found.");
    EXPECT_EQ(SeriesTitle("Stage", "North Fork"), "STAGE; North Fork");
    EXPECT_EQ(SeriesTitle("Gage height", ""), "GAGE HEIGHT; ");
    // Every letter of UTF-8 text; bytes that are not UTF-8 stay as they are.
    EXPECT_EQ(SeriesTitle("D\xc3\xa9"
                          "bit",
                          "R\xc3\xado"),
              "D\xc3\x89"
              "BIT; R\xc3\xado");
    EXPECT_EQ(SeriesTitle("\xce\xb1\xd0\xb0\xc3\xbf", ""), "\xce\x91\xd0\x90\xc5\xb8; ");
    EXPECT_EQ(SeriesTitle("\xe9t\xe9 \xc3", ""), "\xe9T\xe9 \xc3; ");
    EXPECT_EQ(TableLine("rhour", "1024", ""), "rhour; 1024; ");
    EXPECT_EQ(TableLine("rday", "16033", "Provisional"), "rday; 16033; Provisional");
    EXPECT_EQ(NoDataLine("16033"), "16033 has no data.");
}

TEST(ReportLinesTest, ValueLines) {
    const DateTime runDate = At(2009, 1, 6, 0, 0);
    struct Case {
        DateTime stamp;
        std::string valueText;
        std::string unit;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {At(2009, 1, 5, 22, 0), "3.4", "ft", "hist-Mon 10:00PM >> 3.4 ft"},
        {At(2009, 1, 6, 1, 0), "12", "ft", "     Tue 01:00AM >> 12 ft"},
        // The run's date itself is not history; one second before it is.
        {runDate, "3.5", "ft", "     Tue 12:00AM >> 3.5 ft"},
        {At(2009, 1, 5, 23, 59, 59), "3.5", "ft", "hist-Mon 11:59PM >> 3.5 ft"},
        {At(2009, 1, 6, 12, 0), "0.50", "in", "     Tue 12:00PM >> 0.50 in"},
        // An empty unit leaves the blank before it.
        {At(2009, 1, 8, 0, 0), "7", "", "     Thu 12:00AM >> 7 "},
    };
    std::string line;
    for (const auto& c : cases) {
        line.clear();
        AppendValueLine(line, c.stamp, runDate, c.valueText, c.unit);
        EXPECT_EQ(line, c.expected);
    }
}

// The day of the week and the clock across a year end, a leap day and the days before the
// zero date (whose values count back while their fraction runs forward).
TEST(ReportLinesTest, DayAndTime) {
    const std::vector<std::pair<DateTime, std::string>> cases = {
        {At(2008, 12, 31, 23, 45), "Wed 11:45PM"},
        {At(2009, 1, 1, 0, 0), "Thu 12:00AM"},
        {At(2009, 1, 1, 0, 15, 59), "Thu 12:15AM"},
        {At(2024, 2, 28, 12, 0), "Wed 12:00PM"},
        {At(2024, 2, 29, 1, 30), "Thu 01:30AM"},
        {At(2024, 3, 1, 13, 5), "Fri 01:05PM"},
        {At(1899, 12, 30, 0, 0), "Sat 12:00AM"},
        {At(1899, 12, 29, 18, 0), "Fri 06:00PM"},
        {At(1899, 12, 20, 9, 15), "Wed 09:15AM"},
        // A fraction of a millisecond before midnight shows the next day at 12:00AM, also
        // before the zero date (-1.999999999 is a moment before 30 December 1899 ends).
        {39819.999999999, "Wed 12:00AM"},
        {0.999999999, "Sun 12:00AM"},
        {-0.999999999, "Sun 12:00AM"},
        {-1.999999999, "Sat 12:00AM"},
    };
    for (const auto& [stamp, expected] : cases) {
        std::string text;
        AppendDayAndTime(text, stamp);
        EXPECT_EQ(text, expected) << FormatIsoDateTime(stamp);
    }
}

} // namespace
} // namespace rill::windowexport
