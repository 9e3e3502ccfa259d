/*
 * Tests the Fortran-style entry points ZOPEN_, ZSRTS_, ZCLOSE_, ZCHKPN_ and ZPATH_ as a Fortran
 * caller would call them: every argument by pointer, and each string followed by a separate length
 * at the end of the list rather than a terminator. A FileTable owns the 600-word table that ZOPEN_
 * fills and the later calls take, and closes it when it goes out of scope. Open and Store wrap the
 * calls and return the status word. The tests check the status for each kind of bad input, how the
 * times 2400 and 0000 place a start, that a store writes the same words as the fixture file, how
 * refused opens and repeated closes behave, and the pathname checks and construction.
 */
#include <array>
#include <string>

#include <gtest/gtest.h>

#include "dss_files.hpp"
#include "hecdss/dss_file.hpp"
#include "hecdss/dss_values.hpp"
#include "hecdss/heclib.hpp"

namespace hecdss::test {
namespace {

// Gives the hidden string length argument as the 32-bit integer the entry points take.
std::int32_t Length(const std::string& text) {
    return static_cast<std::int32_t>(text.size());
}

// The file table of one open file, closed when the test ends.
struct FileTable {
    std::array<std::int32_t, 600> words{};
    // Runs even when no open succeeded; the last test shows ZCLOSE_ accepts a table with no open
    // file and a second call.
    ~FileTable() { ZCLOSE_(words.data()); }
};

std::int32_t Open(FileTable& table, const std::string& path) {
    // 99 matches no status any test expects, so a call that never sets the status fails the check.
    std::int32_t status = 99;
    ZOPEN_(table.words.data(), path.data(), &status, Length(path));
    return status;
}

std::int32_t Store(FileTable& table,
                   const std::string& path,
                   const std::string& date,
                   const std::string& time,
                   std::vector<float> values,
                   std::int32_t plan = 0,
                   const std::string& units = "CFS",
                   const std::string& type = "INST-VAL") {
    // Passed by pointer like every numeric argument, so it must be a modifiable local.
    auto count = static_cast<std::int32_t>(values.size());
    std::int32_t status = 99;
    ZSRTS_(table.words.data(),
           path.data(),
           date.data(),
           time.data(),
           &count,
           values.data(),
           units.data(),
           type.data(),
           &plan,
           &status,
           Length(path),
           Length(date),
           Length(time),
           Length(units),
           Length(type));
    return status;
}

class HeclibTest : public TempDirTest {};

struct StoreCase {
    std::string name;
    std::string path;
    std::string date;
    std::string time;
    std::vector<float> values;
    std::int32_t plan;
    std::int32_t status;
};

TEST_F(HeclibTest, ZsrtsChecksItsInputBeforeStoring) {
    const std::vector<float> two = {1, 2};
    // The all-missing case mixes kMissingValue with -901 and -902; because the expected status is
    // kZsrtsAllMissing, all three count as missing.
    const float m = kMissingValue;
    const std::vector<StoreCase> cases = {
        {"stored", "/A/B/C/05Jan2009/1HOUR/F/", "05 Jan 2009", "2400", two, 0, 0},
        {"compact date", "/A/B/C//1HOUR/F/", "05JAN2009", "0100", two, 0, 0},
        {"lower case month", "/A/B/C//1DAY/F/", "05 jan 2009", "2400", two, 0, 0},
        {"minutes", "/A/B/C//15MIN/F/", "05 Jan 2009", "0015", two, 0, 0},
        {"no values", "/A/B/C//1HOUR/F/", "05 Jan 2009", "2400", {}, 0, kZsrtsNoValues},
        {"all missing",
         "/A/B/C//1HOUR/F/",
         "05 Jan 2009",
         "2400",
         {m, -901, -902},
         0,
         kZsrtsAllMissing},
        {"unknown interval", "/A/B/C//60MIN/F/", "05 Jan 2009", "2400", two, 0, kZsrtsBadInterval},
        {"E part too short", "/A/B/C//1HR/F/", "05 Jan 2009", "2400", two, 0, kZsrtsBadInterval},
        {"irregular", "/A/B/C//IR-DAY/F/", "05 Jan 2009", "2400", two, 0, kZsrtsBadInterval},
        {"bad day", "/A/B/C//1HOUR/F/", "32 Jan 2009", "2400", two, 0, kZsrtsBadStart},
        {"bad month", "/A/B/C//1HOUR/F/", "05 Jxn 2009", "2400", two, 0, kZsrtsBadStart},
        {"time after 2400", "/A/B/C//1HOUR/F/", "05 Jan 2009", "2401", two, 0, kZsrtsBadStart},
        {"minutes past 59", "/A/B/C//1HOUR/F/", "05 Jan 2009", "1260", two, 0, kZsrtsBadStart},
        {"empty time", "/A/B/C//1HOUR/F/", "05 Jan 2009", "", two, 0, kZsrtsBadStart},
        {"five parts", "/A/B/C//1HOUR/", "05 Jan 2009", "2400", two, 0, kZsrtsBadPathname},
        {"seven parts", "/A/B/C//1HOUR/F/G/", "05 Jan 2009", "2400", two, 0, 0},
        {"no leading slash", "A/B/C//1HOUR/F/", "05 Jan 2009", "2400", two, 0, kZsrtsBadPathname},
        {"other store plan", "/A/B/C//1HOUR/F/", "05 Jan 2009", "2400", two, 1, kZsrtsBadPlan},
    };
    // All cases share one open file, so a refused store must leave the table usable for the cases
    // after it.
    FileTable table;
    ASSERT_EQ(Open(table, (dir_ / "x.dss").string()), 0);
    for (const StoreCase& c : cases) {
        // The case name is printed with any failure so the failing row can be found.
        EXPECT_EQ(Store(table, c.path, c.date, c.time, c.values, c.plan), c.status) << c.name;
        // The status names what was wrong with the input; there is no reason to add.
        EXPECT_EQ(DssLastOutcome().reason, "") << c.name;
    }
}

TEST_F(HeclibTest, Time2400IsTheEndOfTheDayAnd0000TheEndOfThePreviousOne) {
    const std::vector<std::pair<std::string, std::string>> starts = {
        {"05 Jan 2009", "2400"},
        {"06 Jan 2009", "0000"},
    };
    for (const auto& [date, time] : starts) {
        SCOPED_TRACE(date + " " + time);
        // Each start writes its own file, so the second store cannot find the first one's record.
        const auto file = dir_ / (time + ".dss");
        {
            // The table lives in an inner block so its destructor closes the file before
            // DssFile::Open reads it.
            FileTable table;
            ASSERT_EQ(Open(table, file.string()), 0);
            ASSERT_EQ(Store(table, "/A/B/C//1HOUR/F/", date, time, {1, 2}), 0);
        }
        // The stored record is read back under the D part 01Jan2009, whatever start was given, and
        // the E part matches even though its case differs from what was stored.
        const auto record = DssFile::Open(file).ReadRecord("/A/B/C/01Jan2009/1Hour/F/").value();
        // A start at the end of 5 January is hour slot 5 * 24 - 1 = 119 of the block; both starts
        // give this same slot.
        EXPECT_EQ(record.firstSlot, 5 * 24 - 1);
        // Both starts give the same first time, held as a day with 86400 seconds rather than the
        // next day at 0 seconds.
        EXPECT_EQ(record.times.front(), (DssTime{39817, 86400}));
    }
}

TEST_F(HeclibTest, TheEntryPointsWriteTheFixtureFile) {
    const auto file = dir_ / "hourly_month.dss";
    {
        FileTable table;
        ASSERT_EQ(Open(table, file.string()), 0);
        std::vector<float> values;
        values.reserve(60);
        for (int i = 0; i < 60; ++i) {
            // Sixty values from 100.0 in steps of 0.25, the last being 114.75.
            values.push_back(100.0F + 0.25F * static_cast<float>(i));
        }
        // The caller passes blank-padded Fortran fields and its own D part.
        ASSERT_EQ(Store(table,
                        "/BASIN/LOC/STAGE/30Jan2009/1HOUR/OBS/   ",
                        "30 Jan 2009",
                        "2400",
                        values,
                        0,
                        "FT",
                        "INST-VAL"),
                  0);
    }
    // No differing word means the new file matches the fixture byte for byte.
    EXPECT_TRUE(DifferingWords(ReadWholeFile(file), ReadWholeFile(FixturePath("hourly_month.dss")))
                    .empty());
}

TEST_F(HeclibTest, ZopenRefusesWhatItCannotUseAndZcloseIsAlwaysSafe) {
    const auto notDss = dir_ / "x.dss";
    const std::string text = "not a DSS file\n";
    WriteWholeFile(notDss, text);
    FileTable table;
    // The text file is refused with its own status and an outcome whose reason says why.
    EXPECT_EQ(Open(table, notDss.string()), kZopenNotDss);
    EXPECT_EQ(DssLastOutcome().kind, DssOutcomeKind::NotDssFile);
    EXPECT_NE(DssLastOutcome().reason.find("it is not a DSS file"), std::string::npos)
        << DssLastOutcome().reason;
    // A refused file is left exactly as it was.
    EXPECT_EQ(ReadWholeFile(notDss), text);
    EXPECT_EQ(Open(table, (dir_ / "missing" / "x.dss").string()), kZopenCannotOpen);
    EXPECT_EQ(DssLastOutcome().kind, DssOutcomeKind::CannotOpen);
    // After both opens failed the table holds no file, so a store is refused with kZsrtsNotOpen.
    EXPECT_EQ(Store(table, "/A/B/C//1HOUR/F/", "05 Jan 2009", "2400", {1}), kZsrtsNotOpen);
    EXPECT_EQ(DssLastOutcome().reason, "no DSS file is open");
    ZCLOSE_(table.words.data());
    // A second close on a table with nothing open is accepted too.
    ZCLOSE_(table.words.data());

    ASSERT_EQ(Open(table, (dir_ / "y.dss").string()), 0);
    EXPECT_TRUE(DssLastOutcome().Succeeded());
    // A table that already holds an open file refuses another open; it must be closed first.
    EXPECT_EQ(Open(table, (dir_ / "z.dss").string()), kZopenInUse);
    EXPECT_EQ(DssLastOutcome().reason, "the file table already holds an open file");
    EXPECT_EQ(CloseDssFileTable(table.words.data()).kind, DssOutcomeKind::Done);
    // Closing twice reports Done both times.
    EXPECT_EQ(CloseDssFileTable(table.words.data()).kind, DssOutcomeKind::Done);
    EXPECT_EQ(Store(table, "/A/B/C//1HOUR/F/", "05 Jan 2009", "2400", {1}), kZsrtsNotOpen);
    // After the close the same file opens again through this table.
    EXPECT_EQ(Open(table, (dir_ / "y.dss").string()), 0);
}

struct CheckCase {
    std::string pathname;
    std::int32_t status;
};

// The status is 0 for a good pathname and a negative code for the first problem found: -1 no
// leading slash, -2 no trailing slash, -3 not seven slashes, -6 a tab, DEL or non-ASCII byte. With
// 380 x's the pathname is 392 characters and passes; with 390 it is 402 and gives -5.
TEST(ZchkpnTest, ReportsTheFirstProblemOfAPathname) {
    const std::vector<CheckCase> cases = {
        {"/A/B/C/D/E/F/", 0},
        {"///////", 0},
        {"/ut033/15033 Some Site/flow/01Jan2009/1Hour/MSA/", 0},
        {"A/B/C/D/E/F/", -1},
        {"/A/B/C/D/E/F", -2},
        {"/A/B/C/D/E/", -3},
        {"/A/B/C/D/E/F/G/", -3},
        {"//////", -4},
        {"/A/B/C/D/E/" + std::string(390, 'x') + "/", -5},
        {"/A/B/C/D/E/" + std::string(380, 'x') + "/", 0},
        {"/A/B\tC/C/D/E/F/", -6},
        {"/A/X\xC3\xA9Y/C/D/E/F/", -6},
        {"/A/B\x7F/C/D/E/F/", -6},
    };
    for (const CheckCase& c : cases) {
        // The field is longer than the pathname, as a Fortran caller passes it.
        std::string field = c.pathname + std::string(20, ' ');
        // The length given is the pathname's own, so the 20 blanks after it in the field are not
        // checked.
        std::int32_t length = Length(c.pathname);
        std::int32_t status = 99;
        ZCHKPN_(field.data(), &length, &status, Length(field));
        EXPECT_EQ(status, c.status) << c.pathname;
    }
}

TEST(ZpathTest, BuildsABlankPaddedPathnameFromTrimmedParts) {
    const std::vector<std::pair<std::array<std::string, 6>, std::string>> cases = {
        {{"A", "B", "C", "D", "E", "F"}, "/A/B/C/D/E/F/"},
        {{"  BASIN ", "LOC", "FLOW  ", "", "1HOUR", "OBS"}, "/BASIN/LOC/FLOW//1HOUR/OBS/"},
        {{"UT", "15033 Green River", "FLOW", "", "1HOUR", "MSA"},
         "/UT/15033 Green River/FLOW//1HOUR/MSA/"},
        {{"A/B", "C\tD", "E", "", "1DAY", "F"}, "/A?B/C?D/E//1DAY/F/"},
        {{"", "", "", "", "", ""}, "///////"},
    };
    for (const auto& [parts, expected] : cases) {
        // The field starts full of 'x' so the check shows ZPATH_ overwrites every byte, blanking
        // everything after the pathname.
        std::string field(80, 'x');
        // -1 is no valid length, so a call that never sets it fails the check.
        std::int32_t length = -1;
        ZPATH_(parts[0].data(),
               parts[1].data(),
               parts[2].data(),
               parts[3].data(),
               parts[4].data(),
               parts[5].data(),
               field.data(),
               &length,
               Length(parts[0]),
               Length(parts[1]),
               Length(parts[2]),
               Length(parts[3]),
               Length(parts[4]),
               Length(parts[5]),
               Length(field));
        // Each part is trimmed of blanks, and a slash or tab inside a part becomes '?', as the
        // fourth case shows.
        EXPECT_EQ(field, expected + std::string(80 - expected.size(), ' '));
        EXPECT_EQ(length, Length(expected));
    }
}

} // namespace
} // namespace hecdss::test
