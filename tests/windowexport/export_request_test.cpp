/*
 * Tests how the window-export argument line becomes an ExportRequest. LeadingNumericValue reads
 * the number at the start of a text and turns a value too large for a double into an Overflow
 * RunError. ParseExportArguments splits and trims the comma-separated fields and adds the start
 * and end offsets to the given today. It also resolves the output path against the program
 * directory, picks DSS mode from a .dss extension, refuses windows outside the years 100 to 9999
 * and lists ignored text as warnings. Every call passes the same directory, default path and
 * today.
 */
#include <gtest/gtest.h>

#include "common/run_error.hpp"
#include "windowexport/export_request.hpp"

namespace rill::windowexport {
namespace {

// Window ends come back as this day number plus the offsets read from the text.
constexpr double kToday = 39819.0; // Tuesday 6 January 2009
const std::string kDir = "/opt/rill";
// A relative output name is joined to kDir. Without a fifth field, or with a DSS file, the output
// path stays at this default.
const std::string kDefault = "/opt/rill/RillfetchOutput.txt";

TEST(LeadingNumericValueTest, NumberAtStartOfText) {
    // Blanks anywhere are skipped ("1 0" is 10, "- 1" is -1), and D serves as an exponent letter
    // like e. An exponent without digits is left off, and reading stops at the first character
    // that cannot continue the number. A text without a leading number, a doubled sign, and a
    // value too small for a double all give 0.
    const std::vector<std::pair<std::string, double>> cases = {
        {"-1", -1.0},     {" 2 ", 2.0},     {"-0.5", -0.5},  {"+3", 3.0},        {"1 0", 10.0},
        {"- 1", -1.0},    {"\t-2\n", -2.0}, {"1.5e1", 15.0}, {"2D1", 20.0},      {"1e", 1.0},
        {"3abc", 3.0},    {"abc", 0.0},     {"", 0.0},       {".5", 0.5},        {"-.25", -0.25},
        {"1.2.3", 1.2},   {"e5", 0.0},      {"--1", 0.0},    {"0.0007", 0.0007}, {"1e-400", 0.0},
        {"-2e-999", 0.0},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_DOUBLE_EQ(LeadingNumericValue(text), expected) << "text: [" << text << "]";
    }
}

// Too small for a double is zero (above); too large is an overflow.
TEST(LeadingNumericValueTest, NumberTooLargeForADoubleIsAnOverflow) {
    // A return instead of a throw is recorded through ADD_FAILURE, for positive and negative
    // overflow alike.
    for (const std::string text : {"1e400", "-1e400", "1e99999"}) {
        try {
            LeadingNumericValue(text);
            ADD_FAILURE() << "accepted " << text;
        } catch (const RunError& error) {
            EXPECT_TRUE(std::string(error.what()).starts_with("Overflow: ")) << error.what();
        }
    }
}

TEST(ParseExportArgumentsTest, FieldsOfTheRequest) {
    // Window ends as days from today; the output path, remote name, DSS path and password as
    // given, or the defaults.
    struct Case {
        std::string text;
        std::string table;
        std::string dsids;
        double start;
        double end;
        // Defaults for cases without a fifth or sixth field: the default output path, and no
        // remote name, DSS path or password.
        std::string out = kDefault;
        std::string remote = {};
        RunMode mode = RunMode::Report;
        std::string dssPath = {};
        std::string password = {};
    };
    // clang-format off
    const std::vector<Case> cases = {
        {.text = "rhour, 1024, -1, 2", .table = "rhour", .dsids = "1024", .start = -1, .end = 2},
        {.text = " rhour ,  1024 15033 ,-1,2", .table = "rhour", .dsids = "1024 15033", .start = -1, .end = 2},
        {.text = "RUNIT, 1024, -1, 3", .table = "RUNIT", .dsids = "1024", .start = -1 + 0.0007, .end = 3},
        {.text = "Runit, 1024, 0, 1", .table = "Runit", .dsids = "1024", .start = 0.0007, .end = 1},
        {.text = "runits, 1024, 0, 1", .table = "runits", .dsids = "1024", .start = 0, .end = 1},
        {.text = "rhour, 1024, abc, -0.5", .table = "rhour", .dsids = "1024", .start = 0, .end = -0.5},
        {.text = "rhour, 1024, -1, 2, myfile.txt", .table = "rhour", .dsids = "1024", .start = -1, .end = 2, .out = "/opt/rill/myfile.txt", .remote = "myfile.txt"},
        {.text = "rhour, 1024, -1, 2, /data/myfile.txt, pw ", .table = "rhour", .dsids = "1024", .start = -1, .end = 2, .out = "/data/myfile.txt", .remote = "/data/myfile.txt", .password = "pw"},
        {.text = "rhour, 1024, -1, 2, C:\\data\\myfile.txt", .table = "rhour", .dsids = "1024", .start = -1, .end = 2, .out = "C:\\data\\myfile.txt", .remote = "C:\\data\\myfile.txt"},
        {.text = "rhour, 1024, -1, 2, myfile.DsS, pw", .table = "rhour", .dsids = "1024", .start = -1, .end = 2, .remote = "myfile.DsS", .mode = RunMode::Dss, .dssPath = "/opt/rill/myfile.DsS", .password = "pw"},
        {.text = "rhour, 1024, -1, 2, dss", .table = "rhour", .dsids = "1024", .start = -1, .end = 2, .out = "/opt/rill/dss", .remote = "dss"},
        {.text = "rhour, 1024, -1, 2, .dss", .table = "rhour", .dsids = "1024", .start = -1, .end = 2, .remote = ".dss", .mode = RunMode::Dss, .dssPath = "/opt/rill/.dss"},
        {.text = "rhour, 1024, -1, 2, out.txt, pw, seven, eight", .table = "rhour", .dsids = "1024", .start = -1, .end = 2, .out = "/opt/rill/out.txt", .remote = "out.txt", .password = "pw"},
        // An empty fifth argument names the program directory itself, which cannot be created.
        {.text = "rhour, 1024, -1, 2, ", .table = "rhour", .dsids = "1024", .start = -1, .end = 2, .out = "/opt/rill/"},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // A table named runit in any letter case, but not runits, moves the start 0.0007 of a day
        // later, and an unreadable start is 0. A relative fifth field is joined to kDir and kept
        // as the remote name, while a path starting with / or a drive letter is kept whole. A
        // fifth field ending in .dss in any case (".dss" alone too, but not "dss") switches to DSS
        // mode with the joined path and leaves the output path at the default. The sixth field is
        // the trimmed password, and later fields are ignored.
        const ExportRequest r = ParseExportArguments(c.text, kDir, kDefault, kToday);
        EXPECT_EQ(r.tableName, c.table);
        EXPECT_EQ(r.dsidList, c.dsids);
        EXPECT_DOUBLE_EQ(r.windowStart, kToday + c.start);
        EXPECT_DOUBLE_EQ(r.windowEnd, kToday + c.end);
        EXPECT_EQ(r.outputPath, c.out);
        EXPECT_EQ(r.remoteName, c.remote);
        EXPECT_EQ(r.runMode, c.mode);
        EXPECT_EQ(r.dssPath, c.dssPath);
        EXPECT_EQ(r.webPassword, c.password);
        EXPECT_NE(r.runMode, RunMode::Usage);
    }
}

// 1 January 100 is day -657434 and 31 December 9999 is day 2958465.
TEST(ParseExportArgumentsTest, WindowMustLieInTheYears100To9999) {
    const double lastDay = 2958465.0 - kToday;
    const double firstDay = -657434.0 - kToday;
    // Fractions within the first and last allowed day are accepted, and a start after the end is
    // not refused.
    const std::vector<std::pair<double, double>> accepted = {
        {firstDay, lastDay}, {firstDay - 0.5, lastDay + 0.99}, {lastDay, firstDay}};
    for (const auto& [sdate, edate] : accepted) {
        // std::to_string writes six decimals, so each expectation goes through the same round trip
        // instead of using the raw double.
        const std::string text =
            "rhour, 1024, " + std::to_string(sdate) + ", " + std::to_string(edate);
        const ExportRequest r = ParseExportArguments(text, kDir, kDefault, kToday);
        EXPECT_DOUBLE_EQ(r.windowStart, kToday + std::stod(std::to_string(sdate))) << text;
        EXPECT_DOUBLE_EQ(r.windowEnd, kToday + std::stod(std::to_string(edate))) << text;
    }
    // Each refusal names which end failed and the text as typed. One day beyond either limit is
    // enough to be refused.
    const std::vector<std::pair<std::string, std::string>> refused = {
        {"rhour, 1024, 1e300, 2", "Overflow: sdate 1e300 puts the window outside"},
        {"rhour, 1024, -1, 3000000", "Overflow: edate 3000000 puts the window outside"},
        {"rhour, 1024, -1e20, 2", "Overflow: sdate -1e20 puts the window outside"},
        {"rhour, 1024, " + std::to_string(lastDay + 1) + ", 0", "Overflow: sdate"},
        {"rhour, 1024, 0, " + std::to_string(firstDay - 1), "Overflow: edate"},
    };
    for (const auto& [text, start] : refused) {
        try {
            ParseExportArguments(text, kDir, kDefault, kToday);
            ADD_FAILURE() << "accepted " << text;
        } catch (const RunError& error) {
            EXPECT_TRUE(std::string(error.what()).starts_with(start)) << error.what();
        }
    }
}

// Text that the reading passes over is read as before and named in a warning.
TEST(ParseExportArgumentsTest, IgnoredTextOfOffsetsAndShortDsidsIsAWarning) {
    struct Case {
        std::string text;
        double start;
        double end;
        std::vector<std::string> warnings;
    };
    // An empty field reads as 0 with no warning, and so do spaced or signed numbers that read
    // fully, and signed DSIDs. A start with no number warns that it is read as 0. Trailing text
    // warns with the ignored part, so "-1.5.2" warns about ".2". Each DSID that is not a whole
    // number warns once, in order.
    const std::vector<Case> cases = {
        {"rhour, 1024, -1, 2", -1, 2, {}},
        {"rhour, 1024, - 1, +2.5e0", -1, 2.5, {}},
        {"rhour, 1024, , 2", 0, 2, {}},
        {"rhour, 1024, -l, 2", 0, 2, {"sdate \"-l\" holds no number and is read as 0"}},
        {"rhour, 1024, -1, 2x",
         -1,
         2,
         {R"(edate "2x" is read as 2: "x" after the number is ignored)"}},
        {"rhour, 1024, one, 1 e",
         0,
         1,
         {"sdate \"one\" holds no number and is read as 0",
          R"(edate "1 e" is read as 1: "e" after the number is ignored)"}},
        {"rhour, 1024, -1.5.2, 2",
         -1.5,
         2,
         {R"(sdate "-1.5.2" is read as -1.5: ".2" after the number is ignored)"}},
        {"rhour, 1024 12 -3 +4, -1, 2", -1, 2, {}},
        {"rhour, 1024  x 1l -, -1, 2",
         -1,
         2,
         {"DSID \"x\" is not a whole number; it is reported as not found",
          "DSID \"1l\" is not a whole number; it is reported as not found",
          "DSID \"-\" is not a whole number; it is reported as not found"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const ExportRequest request = ParseExportArguments(c.text, kDir, kDefault, kToday);
        EXPECT_DOUBLE_EQ(request.windowStart, kToday + c.start);
        EXPECT_DOUBLE_EQ(request.windowEnd, kToday + c.end);
        EXPECT_EQ(request.warnings, c.warnings);
    }
}

TEST(ParseExportArgumentsTest, FewerThanFourArgumentsIsAnError) {
    // A single field with no comma ("x") fails like the shorter lines.
    for (const std::string text : {"rhour", "rhour, 1024", "rhour, 1024, -1", "x"}) {
        EXPECT_THROW(ParseExportArguments(text, kDir, kDefault, kToday), RunError) << text;
    }
}

} // namespace
} // namespace rill::windowexport
