/*
 * Tests DssFile, the reader and writer of DSS 7 files, against fixtures written by the HEC-DSS
 * library and against files built in a temporary directory (`dir_` from TempDirTest). The fixture
 * tests write each `.input` through WriteRuns and compare the result word for word with the
 * library's `.dss` using DifferingWords, which masks write times. They also read each fixture and
 * check it against its text listing with ExpectMatchesListing. The other tests store regular
 * series and check merges, block splits, refused stores, files that are not DSS, locking, and
 * recovery from stores cut short. They build their inputs by editing 8-byte words with SetWord and
 * WordAt. Fixtures are copied into `dir_` before any test opens them.
 */
#include <algorithm>
#include <cstring>
#include <map>

#include <gtest/gtest.h>

#include "dss_files.hpp"
#include "hecdss/dss_file.hpp"
#include "hecdss/dss_journal.hpp"
#include "hecdss/dss_outcome.hpp"
#include "hecdss/dss_time.hpp"
#include "hecdss/dss_values.hpp"

namespace hecdss::test {
namespace {

// Each name has `.input`, `.dss` and `.txt` files under FixturePath and becomes one FixtureTest
// parameter. The name is also used as the test name suffix, so it may contain only letters, digits
// and underscores.
const std::vector<std::string> kWrittenFixtures = {
    "hourly_month",
    "daily_year",
    "min15",
    "monthly",
    "yearly",
    "offsets",
    "interior_missing",
    "all_missing",
    "repeat_compress",
    "all_equal",
    "pathnames",
    "many_series",
    "merge",
    "merge_shrink",
    "merge_runs",
};

// Builds a failure message: the count of differing word indices and at most the first 12 of them.
// For example, differences at words 13 and 20 give "2 differing words, first at 13 20".
std::string DescribeDifferences(const std::vector<std::int64_t>& differing) {
    std::string text = std::to_string(differing.size()) + " differing words, first at";
    for (std::size_t i = 0; i < differing.size() && i < 12; ++i) {
        text += " " + std::to_string(differing[i]);
    }
    return text;
}

// Returns `count` consecutive floats counting up by one, so Ramp(3, 7) is {7, 8, 9} and Ramp(0, x)
// is empty.
std::vector<float> Ramp(std::size_t count, float start) {
    std::vector<float> values;
    for (std::size_t i = 0; i < count; ++i) {
        values.push_back(start + static_cast<float>(i));
    }
    return values;
}

// Compares what the reader makes of a file with the HEC-DSS library's listing of it.
void ExpectMatchesListing(const std::filesystem::path& file, const std::string& listingText) {
    // The listing is parsed first and the file is opened ReadOnly. The pathnames must come out in
    // the listing's exact order, because whole vectors are compared.
    const Listing listing = ParseListing(listingText);
    DssFile dss = DssFile::Open(file, {.mode = OpenMode::ReadOnly});
    EXPECT_EQ(dss.ListPathnames(), listing.pathnames);
    for (const ListedRecord& listed : listing.records) {
        SCOPED_TRACE(listed.pathname);
        const auto record = dss.ReadRecord(listed.pathname);
        ASSERT_TRUE(record.has_value());
        // `at` throws when the listing lacks a field, which fails the test. Every numeric field is
        // compared as the decimal text std::to_string gives.
        const auto field = [&](const std::string& name) { return listed.fields.at(name); };
        EXPECT_EQ(std::to_string(record->version), field("version"));
        EXPECT_EQ(std::to_string(record->values.size()), field("numberValues(stored)"));
        EXPECT_EQ(std::to_string(record->slotsInBlock), field("logicalNumber"));
        EXPECT_EQ(std::to_string(record->firstSlot), field("blockStart"));
        EXPECT_EQ(std::to_string(record->lastSlot), field("blockEnd"));
        EXPECT_EQ(std::to_string(record->compression), field("compression"));
        EXPECT_EQ(std::to_string(record->offsetSeconds), field("timeOffsetSecs"));
        // For all-missing records only the missing values are checked. Units, type and value lines
        // are skipped for them.
        if (listed.allMissing) {
            EXPECT_TRUE(std::all_of(record->values.begin(), record->values.end(), IsMissing));
            continue;
        }
        // The listing shows units and type inside single quotes, so the quotes are added before
        // comparing.
        EXPECT_EQ("'" + record->units + "'", field("units"));
        EXPECT_EQ("'" + record->type + "'", field("type"));
        std::vector<std::string> lines;
        for (std::size_t i = 0; i < record->values.size(); ++i) {
            // Each value line is the absolute slot number, two spaces, the formatted time, two
            // spaces and the value. With firstSlot 94, the first line starts "94  ".
            lines.push_back(std::to_string(record->firstSlot + static_cast<int>(i)) + "  " +
                            FormatDateTime(record->times[i]) + "  " +
                            ListingValue(record->values[i]));
        }
        EXPECT_EQ(lines, listed.valueLines);
    }
}

// Gives each fixture test a fresh temporary directory and the fixture name as its parameter.
class FixtureTest : public TempDirTest, public ::testing::WithParamInterface<std::string> {};

TEST_P(FixtureTest, WritesTheFixtureFileWordForWord) {
    // The runs are written into a new file in `dir_` and compared with the library's file.
    // DifferingWordsTest below checks that only write times are ignored.
    const InputRuns runs = ParseFixtureInput(ReadWholeFile(FixturePath(GetParam() + ".input")));
    const auto file = dir_ / (GetParam() + ".dss");
    WriteRuns(file, runs);
    const auto differing =
        DifferingWords(ReadWholeFile(file), ReadWholeFile(FixturePath(GetParam() + ".dss")));
    EXPECT_TRUE(differing.empty()) << DescribeDifferences(differing);
}

TEST_P(FixtureTest, ReadsTheFixtureFileAsItsListingShowsIt) {
    const auto file = dir_ / "copy.dss";
    // Reads a copy in `dir_` rather than the fixture file itself.
    std::filesystem::copy_file(FixturePath(GetParam() + ".dss"), file);
    ExpectMatchesListing(file, ReadWholeFile(FixturePath(GetParam() + ".txt")));
}

// Files created with small tables: chains of several bins, continuation bins and further bin
// blocks come after a few records instead of thousands, and must read like the fixtures.
TEST_P(FixtureTest, SmallTablesHoldTheSameSeries) {
    const InputRuns runs = ParseFixtureInput(ReadWholeFile(FixturePath(GetParam() + ".input")));
    const auto file = dir_ / (GetParam() + ".dss");
    // With a hash range of 16, two bins per block and 40-word bins, the layout differs from the
    // library's. For that reason only the listing is compared here, not the words. `reclaimWords`
    // is set to 0.
    WriteRuns(file, runs, {.maxHash = 16, .binsPerBlock = 2, .binSize = 40, .reclaimWords = 0});
    ExpectMatchesListing(file, ReadWholeFile(FixturePath(GetParam() + ".txt")));
    // Opening again with default options must also succeed on this file.
    EXPECT_NO_THROW(DssFile::Open(file).Close()) << "the file is refused for writing";
}

// Test names come straight from the fixture names, for example
// Fixtures/FixtureTest.WritesTheFixtureFileWordForWord/merge.
INSTANTIATE_TEST_SUITE_P(Fixtures,
                         FixtureTest,
                         ::testing::ValuesIn(kWrittenFixtures),
                         [](const auto& param) { return param.param; });

// Copy puts a fixture's `.dss` into `dir_` under the same name. std::filesystem::copy_file throws
// if the target already exists, so each fixture can be copied only once per test.
class DssFileTest : public TempDirTest {
protected:
    std::filesystem::path Copy(const std::string& fixture) {
        auto file = dir_ / (fixture + ".dss");
        std::filesystem::copy_file(FixturePath(fixture + ".dss"), file);
        return file;
    }
};

// Guards the fixture comparisons: masking must hide write times only.
TEST(DifferingWordsTest, OnlyWriteTimesAreMasked) {
    // A file compared with itself has no differences. This is the baseline before any words are
    // changed.
    const std::string merge = ReadWholeFile(FixturePath("merge.dss"));
    EXPECT_TRUE(DifferingWords(merge, merge).empty());
    std::string changed = merge;
    SetWord(changed, 13, WordAt(merge, 13) + 1000); // last write time
    SetWord(changed, 15773 + 6, 1);                 // a record's last write time
    EXPECT_TRUE(DifferingWords(changed, merge).empty());
    // A word that is not a write time must be reported, and only at its own index.
    SetWord(changed, 15773 + 9, WordAt(merge, 15773 + 9) + 1); // a record's first date
    EXPECT_EQ(DifferingWords(changed, merge), (std::vector<std::int64_t>{15773 + 9}));
    // A different fixture must differ. So must a file one word (8 bytes) shorter, which shows that
    // a length difference is not masked.
    EXPECT_FALSE(DifferingWords(ReadWholeFile(FixturePath("merge_shrink.dss")), merge).empty());
    EXPECT_FALSE(DifferingWords(merge.substr(0, merge.size() - 8), merge).empty());
}

TEST_F(DssFileTest, ReadsTheFixtureFileBeforeAMerge) {
    // `merge.step1` is the library's file after the first run of `merge.input`.
    ExpectMatchesListing(Copy("merge.step1"), ReadWholeFile(FixturePath("merge.step1.txt")));
}

TEST_F(DssFileTest, StoringIntoALibraryWrittenFileGivesTheLibrarysResult) {
    // Only the second run is stored into the library's intermediate file. The result must equal
    // the library's file after both runs.
    const auto file = Copy("merge.step1");
    const InputRuns runs = ParseFixtureInput(ReadWholeFile(FixturePath("merge.input")));
    ASSERT_EQ(runs.size(), 2U);
    WriteRuns(file, {runs[1]});
    const auto differing =
        DifferingWords(ReadWholeFile(file), ReadWholeFile(FixturePath("merge.dss")));
    EXPECT_TRUE(differing.empty()) << DescribeDifferences(differing);
}

// The first store covers 30 Jan 01:00 through 2 Feb 00:00. Indices 0..47 fall in the January block
// (31 Jan 24:00 counts as January) and 48..71 in February.
TEST_F(DssFileTest, OverlappingStoresMergeIntoOneSeries) {
    const auto file = dir_ / "x.dss";
    // The D part is left empty. The store fills it with each block's start, and the E part is
    // listed as "1Hour".
    const std::string path = "/BASIN/LOC/FLOW//1HOUR/OBS/";
    {
        DssFile dss = DssFile::Open(file);
        ASSERT_EQ(
            dss.StoreRegularSeries({path, At("30JAN2009", "0100"), Ramp(72, 0), "CFS", "X"}).kind,
            DssOutcomeKind::Done);
        dss.Close();
    }
    {
        // Replaces hours 24..33 only; one value given as missing removes the old one.
        std::vector<float> update = Ramp(10, 1000);
        // Index 4 of the update lands on hour 24 + 4 = 28 of the first series, which is the index
        // expected as missing below.
        update[4] = kMissingValue;
        DssFile dss = DssFile::Open(file);
        ASSERT_EQ(
            dss.StoreRegularSeries({path, At("31JAN2009", "0100"), update, "CFS", "INST-VAL"}).kind,
            DssOutcomeKind::Done);
        dss.Close();
    }
    DssFile dss = DssFile::Open(file, {.mode = OpenMode::ReadOnly});
    EXPECT_EQ(dss.ListPathnames(),
              (std::vector<std::string>{"/BASIN/LOC/FLOW/01Jan2009/1Hour/OBS/",
                                        "/BASIN/LOC/FLOW/01Feb2009/1Hour/OBS/"}));
    // Reading by the pathname with an empty D part joins both blocks into one series.
    const auto series = dss.ReadRegularSeries(path);
    ASSERT_TRUE(series.has_value());
    std::vector<float> expected = Ramp(72, 0);
    for (std::size_t i = 0; i < 10; ++i) {
        expected[24 + i] = 1000 + static_cast<float>(i);
    }
    expected[28] = kMissingValue;
    EXPECT_EQ(series->values, expected);
    // Units and type belong to the latest store of each block.
    EXPECT_EQ(dss.ReadRecord("/BASIN/LOC/FLOW/01Jan2009/1Hour/OBS/")->type, "INST-VAL");
    EXPECT_EQ(dss.ReadRecord("/BASIN/LOC/FLOW/01Feb2009/1Hour/OBS/")->type, "X");
    ASSERT_EQ(series->times.size(), expected.size());
    // The times must run on hourly without a gap at the block boundary.
    for (std::size_t i = 0; i < series->times.size(); ++i) {
        EXPECT_EQ(TotalSeconds(series->times[i]),
                  TotalSeconds(At("30JAN2009", "0100")) + static_cast<std::int64_t>(i) * 3600);
    }
}

TEST_F(DssFileTest, AnHourlyJobLeavesOneGrowingSeriesWithoutDuplicates) {
    const auto file = dir_ / "job.dss";
    const std::string path = "/BASIN/JOB/FLOW//1HOUR/OBS/";
    // Start times are the day number times 86400 seconds, plus 6 hours per run.
    const std::int32_t firstDay = *ParseDate("25JAN2009");
    constexpr int kRuns = 40;
    // Run r stores the 48 hours before hour 6r + 48; each value says which run wrote it.
    for (int run = 0; run < kRuns; ++run) {
        std::vector<float> values;
        values.reserve(48);
        for (int h = 0; h < 48; ++h) {
            values.push_back(static_cast<float>(run * 1000 + (run * 6 + h)));
        }
        const DssTime start =
            TimeFromTotalSeconds(static_cast<std::int64_t>(firstDay) * 86400 + 3600LL * run * 6);
        DssFile dss = DssFile::Open(file);
        ASSERT_EQ(dss.StoreRegularSeries({path, start, values, "CFS", "INST-VAL"}).kind,
                  DssOutcomeKind::Done);
        dss.Close();
    }
    DssFile dss = DssFile::Open(file, {.mode = OpenMode::ReadOnly});
    EXPECT_EQ(dss.ListPathnames().size(), 2U);
    const auto series = dss.ReadRegularSeries(path);
    ASSERT_TRUE(series.has_value());
    // 39 * 6 + 48 = 282 hours from 25 Jan 00:00, which reaches into February. That is why exactly
    // two pathnames are expected.
    const std::size_t hours = (kRuns - 1) * 6 + 48;
    ASSERT_EQ(series->values.size(), hours);
    for (std::size_t h = 0; h < hours; ++h) {
        // For example, hour 10 was last written by run 1, giving 1010. Hour 281 would give run 46,
        // but it is capped at run 39, giving 39281.
        const int lastRun = std::min<int>(static_cast<int>(h) / 6, kRuns - 1);
        EXPECT_EQ(series->values[h], static_cast<float>(lastRun * 1000 + static_cast<int>(h)))
            << "hour " << h;
    }
}

// One scenario: the first values, the compression the first record is expected to get, the hour
// offset of the update, and the update values.
struct CompressedMergeCase {
    std::string name;
    std::vector<float> initial;
    std::int32_t initialCompression;
    std::size_t updateAt;
    std::vector<float> update;
};

TEST_F(DssFileTest, StoresMergeIntoCompressedRecords) {
    // 40 values in five runs of eight equal values: 0 x8, 1 x8, ..., 4 x8.
    std::vector<float> steps;
    steps.reserve(40);
    for (int i = 0; i < 40; ++i) {
        const int step = i / 8;
        steps.push_back(static_cast<float>(step));
    }
    const std::vector<CompressedMergeCase> cases = {
        {"all equal", std::vector<float>(30, 7.5F), 2, 10, {1, 2, 3}},
        {"repeats", steps, 1, 35, {9, 9, 9, 9, 9, 9, 9, 9, 9, 9}},
        {"repeats, update before", steps, 1, 0, {kMissingValue, 5}},
    };
    // Each case uses its own file and stores twice through the same open DssFile before closing
    // it.
    for (const CompressedMergeCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto file = dir_ / (c.name + ".dss");
        const std::string path = "/A/B/C//1HOUR/F/";
        const DssTime start = At("06JAN2009", "0100");
        DssFile dss = DssFile::Open(file);
        ASSERT_EQ(dss.StoreRegularSeries({path, start, c.initial, "IN", "PER-CUM"}).kind,
                  DssOutcomeKind::Done);
        // All cases stay inside January 2009, so only one record exists.
        ASSERT_EQ(dss.ReadRecord("/A/B/C/01Jan2009/1Hour/F/")->compression, c.initialCompression);
        const DssTime updateStart = TimeFromTotalSeconds(
            TotalSeconds(start) + std::int64_t{3600} * static_cast<std::int64_t>(c.updateAt));
        ASSERT_EQ(dss.StoreRegularSeries({path, updateStart, c.update, "IN", "PER-CUM"}).kind,
                  DssOutcomeKind::Done);
        std::vector<float> expected = c.initial;
        // The expected series is the initial one extended to the end of the update, with gaps
        // filled as missing. For the "repeats" case, 35 + 10 = 45 values.
        expected.resize(std::max(expected.size(), c.updateAt + c.update.size()), kMissingValue);
        std::copy(
            c.update.begin(), c.update.end(), expected.begin() + static_cast<long>(c.updateAt));
        // A leading missing value is trimmed away.
        const auto firstValid =
            std::find_if(expected.begin(), expected.end(), [](float v) { return !IsMissing(v); });
        // In the "update before" case, hour 0 becomes missing and is dropped. The read series then
        // starts at hour 1 with the value 5.
        expected.erase(expected.begin(), firstValid);
        EXPECT_EQ(dss.ReadRegularSeries(path)->values, expected);
        dss.Close();
    }
}

// One split scenario: the E part, the start date and time, the value count, the expected D parts
// in order, and the first slot of the first record.
struct BoundaryCase {
    std::string ePart;
    std::string date;
    std::string time;
    std::size_t count;
    std::vector<std::string> dParts;
    std::int32_t firstSlot;
};

TEST_F(DssFileTest, SeriesAreSplitAtBlockBoundaries) {
    // For example, 5MIN from 06 Jan 23:55 gives slots 286 and 287 (24:00 stays on the 6th), then
    // slot 0 of the 7th. In the leap year 2008, 28 Feb 24:00 is slot 27 * 24 + 23 = 671, and 25
    // values fit in February. The 1DAY cases show that 31DEC2008 0000 and 30DEC2008 2400 give the
    // same slot. The 370-day case spans 2 + 366 + 2 values over three yearly blocks.
    const std::vector<BoundaryCase> cases = {
        {"5MIN", "06JAN2009", "2355", 3, {"06Jan2009", "07Jan2009"}, 286},
        {"1HOUR", "31JAN2009", "2300", 3, {"01Jan2009", "01Feb2009"}, 742},
        {"1HOUR", "28FEB2008", "2400", 26, {"01Feb2008", "01Mar2008"}, 671},
        {"1DAY", "31DEC2008", "0000", 3, {"01Jan2008", "01Jan2009"}, 364},
        {"1DAY", "30DEC2008", "2400", 3, {"01Jan2008", "01Jan2009"}, 364},
        {"1MONTH", "30NOV2009", "2400", 3, {"01Jan2000", "01Jan2010"}, 118},
        {"1YEAR", "31DEC1998", "2400", 3, {"01Jan1900", "01Jan2000"}, 98},
        {"1YEAR", "31DEC2099", "2400", 2, {"01Jan2000", "01Jan2100"}, 99},
        {"1DAY", "30DEC2007", "2400", 370, {"01Jan2007", "01Jan2008", "01Jan2009"}, 363},
    };
    for (const BoundaryCase& c : cases) {
        SCOPED_TRACE(c.ePart + " " + c.date + " " + c.time);
        const auto file = dir_ / (c.ePart + c.date + c.time + ".dss");
        DssFile dss = DssFile::Open(file);
        const std::string path = "/A/B/C//" + c.ePart + "/F/";
        ASSERT_EQ(
            dss.StoreRegularSeries({path, At(c.date, c.time), Ramp(c.count, 1), "U", "T"}).kind,
            DssOutcomeKind::Done);
        const Interval* interval = FindInterval(c.ePart);
        std::vector<std::string> expected;
        for (const std::string& d : c.dParts) {
            // The pathnames use the interval's listing name, for example "1Hour", not the E part
            // as given.
            expected.push_back("/A/B/C/" + d + "/" + std::string(interval->name) + "/F/");
        }
        EXPECT_EQ(dss.ListPathnames(), expected);
        // Only the first record's start slot varies by case. Every later block must start at slot
        // 0.
        EXPECT_EQ(dss.ReadRecord(expected.front())->firstSlot, c.firstSlot);
        const auto series = dss.ReadRegularSeries(path);
        ASSERT_TRUE(series.has_value());
        EXPECT_EQ(series->values, Ramp(c.count, 1));
        EXPECT_EQ(dss.ReadRecord(expected.back())->firstSlot, 0);
        dss.Close();
    }
}

// One store that must be refused: a label, its input and the outcome kind it must return.
struct RefusedStore {
    std::string name;
    RegularSeriesInput input;
    DssOutcomeKind kind;
};

TEST_F(DssFileTest, RefusedStoresLeaveTheFileUnchanged) {
    const auto file = Copy("hourly_month");
    const std::string before = ReadWholeFile(file);
    const DssTime start = At("06JAN2009", "0100");
    // The last case gives 90000 seconds, which is 25 hours into the day.
    const std::vector<RefusedStore> cases = {
        {"no values", {"/A/B/C//1HOUR/F/", start, {}, "U", "T"}, DssOutcomeKind::NoValues},
        {"six slashes", {"/A/B/C//1HOUR/", start, {1}, "U", "T"}, DssOutcomeKind::BadPathname},
        {"no leading slash",
         {"A/B/C//1HOUR/F/", start, {1}, "U", "T"},
         DssOutcomeKind::BadPathname},
        {"tagged F part",
         {"/A/B/C//1HOUR/T:x/", start, {1}, "U", "T"},
         DssOutcomeKind::BadPathname},
        {"short E part", {"/A/B/C//1HR/F/", start, {1}, "U", "T"}, DssOutcomeKind::BadInterval},
        {"60MIN", {"/A/B/C//60MIN/F/", start, {1}, "U", "T"}, DssOutcomeKind::BadInterval},
        {"irregular", {"/A/B/C//IR-MONTH/F/", start, {1}, "U", "T"}, DssOutcomeKind::BadInterval},
        {"weekly", {"/A/B/C//1WEEK/F/", start, {1}, "U", "T"}, DssOutcomeKind::BadInterval},
        {"seconds", {"/A/B/C//30SECOND/F/", start, {1}, "U", "T"}, DssOutcomeKind::BadInterval},
        {"time past 24:00",
         {"/A/B/C//1HOUR/F/", {39818, 90000}, {1}, "U", "T"},
         DssOutcomeKind::BadStart},
    };
    // All the refusals go through one open file, and the bytes are compared only after Close. So
    // neither the refusals nor closing may write anything.
    DssFile dss = DssFile::Open(file);
    for (const RefusedStore& c : cases) {
        EXPECT_EQ(dss.StoreRegularSeries(c.input).kind, c.kind) << c.name;
    }
    dss.Close();
    EXPECT_EQ(ReadWholeFile(file), before);
}

TEST_F(DssFileTest, ABlockHoldingAnotherKindOfRecordRefusesTheWholeStore) {
    const auto file = Copy("hourly_month");
    std::string bytes = ReadWholeFile(file);
    // The January record (info block at 15773) becomes a double-precision series.
    SetWord(bytes, 15773 + 4, (std::int64_t{1} << 32) | 105);
    WriteWholeFile(file, bytes);
    DssFile dss = DssFile::Open(file);
    // Ten values from January into February: February alone would be storable.
    EXPECT_EQ(
        dss.StoreRegularSeries(
               {"/BASIN/LOC/STAGE//1HOUR/OBS/", At("31JAN2009", "2000"), Ramp(10, 1), "FT", "X"})
            .kind,
        DssOutcomeKind::Incompatible);
    dss.Close();
    EXPECT_EQ(ReadWholeFile(file), bytes);
}

struct NotDssCase {
    std::string name;
    std::string bytes;
};

// Each case must make Open in its default mode throw NotDssFile and leave the bytes as they were.
// An empty existing file is therefore not set up as a new DSS file.
TEST_F(DssFileTest, FilesThatAreNotDss7AreRefusedAndLeftUnchanged) {
    const std::string good = ReadWholeFile(FixturePath("hourly_month.dss"));
    std::string version6 = good;
    // Bytes 16..19 hold the version text. "6-YA" and "7-GZ" must both be refused.
    version6.replace(16, 4, "6-YA");
    std::string older7 = good;
    older7.replace(16, 4, "7-GZ");
    std::string badHeaderEnd = good;
    // Word 99 is the last word of the 100-word header. Zeroing it must make the file unreadable as
    // DSS.
    SetWord(badHeaderEnd, 99, 0);
    const std::vector<NotDssCase> cases = {
        {"empty", ""},
        {"text", "Station,Date,Flow\nUT033,2009-01-06,12.5\n"},
        {"short", good.substr(0, 500)},
        {"version 6", version6},
        {"older than 7-HA", older7},
        {"bad end of header", badHeaderEnd},
    };
    for (const NotDssCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto file = dir_ / "x.dss";
        WriteWholeFile(file, c.bytes);
        try {
            DssFile::Open(file);
            ADD_FAILURE() << "opened";
        } catch (const DssError& error) {
            EXPECT_EQ(error.Kind(), DssOutcomeKind::NotDssFile) << error.what();
        }
        EXPECT_EQ(ReadWholeFile(file), c.bytes);
    }
}

// What a file's records read as: the values of each, or the kind of error reading it gives.
std::map<std::string, std::string> ReadAll(const std::filesystem::path& file) {
    // Each entry reads "slots first..last, units:" followed by the values. Incompatible errors map
    // to "of another kind" and any other DssError to "damaged".
    const DssFile dss = DssFile::Open(file, {.mode = OpenMode::ReadOnly});
    std::map<std::string, std::string> records;
    for (const std::string& pathname : dss.ListPathnames()) {
        std::string text;
        try {
            const auto record = dss.ReadRecord(pathname);
            text = "slots " + std::to_string(record->firstSlot) + ".." +
                   std::to_string(record->lastSlot) + ", " + record->units + ":";
            for (const float value : record->values) {
                text += " " + ListingValue(value);
            }
        } catch (const DssError& error) {
            text = error.Kind() == DssOutcomeKind::Incompatible ? "of another kind" : "damaged";
        }
        records[pathname] = text;
    }
    return records;
}

// One input file for the store test: a label, its bytes, and the expected result of the check
// before storing.
struct AcceptedCase {
    std::string name;
    std::string bytes;
    bool cleanBefore; // whether the whole-file check passes before the store
};

// Files the HEC-DSS library accepts and stores into, whose oddities our reads and writes do not
// depend on: records of kinds we do not write, a record the library renamed (its info block
// away from its areas), a squeezed file, space after the end-of-file word, and an end-of-file
// word that is cut off or overwritten (the store writes over it). A store merges into the
// target, every other record reads as before, and the file checks clean afterwards.
TEST_F(DssFileTest, FilesTheLibraryAcceptsAreStoredInto) {
    const std::string hourly = ReadWholeFile(FixturePath("hourly_month.dss"));
    std::string noEndMark = hourly;
    // Header word 5 is the word address of the end-of-file word, so this zeroes that word itself.
    SetWord(noEndMark, WordAt(hourly, 5), 0);
    const auto foreign = [](const std::string& name) {
        return ReadWholeFile(FixturePath("foreign/" + name + ".dss"));
    };
    const std::vector<AcceptedCase> cases = {
        {"many kinds", foreign("many_kinds"), true},
        {"renamed to the target", foreign("renamed_to_target"), true},
        {"squeezed", foreign("squeezed_target"), true},
        {"two years", foreign("two_years_target"), true},
        {"space after the end", hourly + std::string(4096, '\0'), true},
        {"end-of-file word cut off", hourly.substr(0, hourly.size() - 8), false},
        {"end-of-file mark overwritten", noEndMark, false},
    };
    const std::string target = "/UT024/1024 North Fork/STAGE/01Jan2009/1Hour/MSA/";
    const RegularSeriesInput store = {
        "/UT024/1024 North Fork/STAGE//1HOUR/MSA/", At("04JAN2009", "2300"), Ramp(5, 7), "ft", "X"};
    for (const AcceptedCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto file = dir_ / "accepted.dss";
        WriteWholeFile(file, c.bytes);
        // The check before the store must be clean exactly for the cases marked `cleanBefore`.
        EXPECT_EQ(DssFile::Open(file, {.mode = OpenMode::ReadOnly}).CheckWholeFile().empty(),
                  c.cleanBefore);
        // Everything is read before the store. `old` stays empty when the file has no target
        // record.
        std::map<std::string, std::string> before = ReadAll(file);
        const std::optional<RecordSeries> old =
            DssFile::Open(file, {.mode = OpenMode::ReadOnly}).ReadRecord(target);

        DssFile dss = DssFile::Open(file);
        const DssOutcome outcome = dss.StoreRegularSeries(store);
        ASSERT_EQ(outcome.kind, DssOutcomeKind::Done) << outcome.reason;
        dss.Close();

        const DssFile after = DssFile::Open(file, {.mode = OpenMode::ReadOnly});
        // Every case must check clean after the store, including the two that did not check clean
        // before it.
        EXPECT_EQ(after.CheckWholeFile(), std::vector<std::string>{});
        std::map<std::string, std::string> read = ReadAll(file);
        const auto stored = after.ReadRecord(target);
        ASSERT_TRUE(stored.has_value());
        // The old values stay outside the stored range: slots 95..99 are 04 Jan 23:00..05 Jan
        // 03:00.
        for (std::int32_t slot = stored->firstSlot; slot <= stored->lastSlot; ++slot) {
            const float value = stored->values[static_cast<std::size_t>(slot - stored->firstSlot)];
            if (slot >= 94 && slot <= 98) {
                EXPECT_EQ(value, static_cast<float>(7 + slot - 94)) << slot;
            } else if (old && slot >= old->firstSlot && slot <= old->lastSlot) {
                EXPECT_EQ(value, old->values[static_cast<std::size_t>(slot - old->firstSlot)])
                    << slot;
            } else {
                EXPECT_TRUE(IsMissing(value)) << slot;
            }
        }
        // Only the target may change, so it is removed from both maps before the comparison.
        before.erase(target);
        read.erase(target);
        EXPECT_EQ(read, before);
    }
}

TEST_F(DssFileTest, AFileInAMissingDirectoryIsNotCreated) {
    const auto file = dir_ / "missing" / "x.dss";
    // The missing directory must be reported as CannotOpen and must not be created as a side
    // effect.
    try {
        DssFile::Open(file);
        ADD_FAILURE() << "opened";
    } catch (const DssError& error) {
        EXPECT_EQ(error.Kind(), DssOutcomeKind::CannotOpen) << error.what();
    }
    EXPECT_FALSE(std::filesystem::exists(dir_ / "missing"));
}

TEST_F(DssFileTest, ANewFileIsCreatedEmptyAndLeavesNoTemporaryBehind) {
    const auto file = dir_ / "new.dss";
    DssFile::Open(file).Close();
    EXPECT_EQ(std::filesystem::file_size(file), 126192U);
    // Exactly one entry in `dir_` means no temporary or lock file is left beside the new file.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_),
                            std::filesystem::directory_iterator()),
              1);
    EXPECT_TRUE(DssFile::Open(file, {.mode = OpenMode::ReadOnly}).ListPathnames().empty());
}

// The states a new record passes through on disk: written past the end-of-file word, then
// header word 5 moved, then the record's first word over the old end-of-file word; the entry
// that makes it reachable comes last. A run killed at any of these points leaves a file that
// opens and reads as before, and the next store works on it.
TEST_F(DssFileTest, AStoreKilledBeforeItsEntryIsWrittenLeavesTheFileAsBefore) {
    const auto file = Copy("hourly_month");
    const std::string before = ReadWholeFile(file);
    const RegularSeriesInput newSeries = {
        "/NEW/LOC/FLOW//1HOUR/OBS/", At("06JAN2009", "0100"), Ramp(5, 1), "CFS", "INST-VAL"};
    // The lambda's ASSERT only ends the lambda, not the test. Later checks still run after a
    // failed store.
    const auto store = [&] {
        DssFile dss = DssFile::Open(file);
        ASSERT_EQ(dss.StoreRegularSeries(newSeries).kind, DssOutcomeKind::Done);
        dss.Close();
    };
    store();
    const std::string after = ReadWholeFile(file);
    ASSERT_GT(after.size(), before.size());

    // `oldEnd` is the word address of the end-of-file word before the store. The states below are
    // built by copying, in order, the appended tail, header word 5, and the word at that address
    // from the finished file.
    const std::int64_t oldEnd = WordAt(before, 5);
    std::string pastTheEnd = before + after.substr(before.size());
    std::string endMoved = pastTheEnd;
    SetWord(endMoved, 5, WordAt(after, 5));
    std::string firstWordWritten = endMoved;
    SetWord(firstWordWritten, oldEnd, WordAt(after, oldEnd));
    const std::vector<std::pair<std::string, std::string>> states = {
        {"record past the end", pastTheEnd},
        {"end address moved", endMoved},
        {"first word written", firstWordWritten},
    };
    for (const auto& [name, bytes] : states) {
        SCOPED_TRACE(name);
        WriteWholeFile(file, bytes);
        // The record written past the end must not be visible in any of these states.
        ExpectMatchesListing(file, ReadWholeFile(FixturePath("hourly_month.txt")));
        store();
        const std::string repaired = ReadWholeFile(file);
        // After the repeated store, the file ends exactly after its end-of-file word. For example,
        // word 5 at 20000 means 160008 bytes.
        EXPECT_EQ(repaired.size(), static_cast<std::size_t>(WordAt(repaired, 5) + 1) * 8);
        DssFile dss = DssFile::Open(file, {.mode = OpenMode::ReadOnly});
        // Three pathnames means the repeated store added its record once, not once per attempt.
        EXPECT_EQ(dss.ListPathnames().size(), 3U);
        EXPECT_EQ(dss.ReadRegularSeries(newSeries.pathname)->values, newSeries.values);
    }
    // Leftovers past the end are dropped, so that store wrote the same file as the first.
    WriteWholeFile(file, pastTheEnd);
    store();
    EXPECT_TRUE(DifferingWords(ReadWholeFile(file), after).empty());
}

// The journal a store keeps after the new end of the file, made from the file before and after
// it: the original bytes of every run of words the store changed inside the old file.
std::string JournalOf(const std::string& before, const std::string& after) {
    // The header fields of the journal are the old and new sizes in bytes, header words 12 and 13
    // before the store, and word 13 after it.
    detail::Journal journal{static_cast<std::int64_t>(before.size()),
                            static_cast<std::int64_t>(after.size()),
                            WordAt(before, 12),
                            WordAt(before, 13),
                            WordAt(after, 13),
                            {}};
    const std::int64_t words = static_cast<std::int64_t>(before.size()) / 8;
    // Only words inside the old size are compared. Appended words have no original to keep.
    for (std::int64_t word = 0; word < words; ++word) {
        if (WordAt(before, word) == WordAt(after, word)) {
            continue;
        }
        std::int64_t end = word;
        // Extends the run while words keep differing. For example, words 3 and 4 differ and 5
        // matches: the entry is byte offset 24 with 16 original bytes, and scanning resumes at
        // word 6.
        while (end < words && WordAt(before, end) != WordAt(after, end)) {
            ++end;
        }
        const std::string original = before.substr(static_cast<std::size_t>(word) * 8,
                                                   static_cast<std::size_t>(end - word) * 8);
        const auto* bytes = reinterpret_cast<const std::byte*>(original.data());
        journal.entries.push_back({word * 8, detail::Bytes(bytes, bytes + original.size())});
        word = end;
    }
    const detail::Bytes encoded = detail::EncodeJournal(journal);
    return {reinterpret_cast<const char*>(encoded.data()), encoded.size()};
}

// The states a killed store can leave: its new end and journal written and any part of its
// words in place. Readers see the file as it was before the store; the next open for writing
// puts those bytes back, and a journal cut short is no journal (nothing in place had changed).
TEST_F(DssFileTest, AnInterruptedStoreIsReadAsBeforeAndPutBackByTheNextWriter) {
    const auto file = Copy("hourly_month");
    const std::string before = ReadWholeFile(file);
    // 700 hourly values from 31 Jan 21:00 change more than one block.
    const RegularSeriesInput store = {
        "/BASIN/LOC/STAGE//1HOUR/OBS/", At("31JAN2009", "2100"), Ramp(700, 1), "FT", "INST-VAL"};
    {
        DssFile dss = DssFile::Open(file);
        ASSERT_EQ(dss.StoreRegularSeries(store).kind, DssOutcomeKind::Done);
        dss.Close();
    }
    const std::string after = ReadWholeFile(file);
    const std::string journal = JournalOf(before, after);
    const std::string newEnd = after.substr(before.size());
    std::string headerOnly = before;
    // Only the first 100 words (the header) are taken from the finished store.
    headerOnly.replace(0, 800, after.substr(0, 800));
    std::string torn = before + newEnd + journal;
    // Flips one bit near the end of the file, where the journal lies.
    torn[torn.size() - 100] ^= 1;
    WriteWholeFile(file, before);
    // The tool's full listing of the file before the store is the reference every state must
    // match.
    const std::string listing = Dump({file.string(), "--all"}).out;

    const std::vector<std::pair<std::string, std::string>> states = {
        {"nothing in place yet", before + newEnd + journal},
        {"the header in place", headerOnly + newEnd + journal},
        {"everything in place", after + journal},
        {"journal cut short", before + newEnd + journal.substr(0, journal.size() / 2)},
        {"journal torn", torn},
    };
    for (const auto& [name, bytes] : states) {
        SCOPED_TRACE(name);
        // The first three states carry a whole journal. A journal cut short or torn must not be
        // taken as an interrupted store.
        const bool whole = name.find("journal") == std::string::npos;
        WriteWholeFile(file, bytes);
        {
            const DssFile reader = DssFile::Open(file, {.mode = OpenMode::ReadOnly});
            EXPECT_EQ(reader.HasInterruptedStore(), whole);
            EXPECT_EQ(reader.CheckWholeFile(), std::vector<std::string>{});
        }
        EXPECT_EQ(Dump({file.string(), "--all"}).out, listing);
        // Opening for reading and listing the file must both leave its bytes as given.
        EXPECT_TRUE(ReadWholeFile(file) == bytes) << "a reader changed the file";

        // Opening for writing must put back the original bytes when the journal is whole. In every
        // state, storing again must then give the finished file.
        DssFile dss = DssFile::Open(file);
        if (whole) {
            EXPECT_TRUE(ReadWholeFile(file) == before) << "the store was not put back";
        }
        ASSERT_EQ(dss.StoreRegularSeries(store).kind, DssOutcomeKind::Done);
        dss.Close();
        // DifferingWords ignores write times, so the repeated store can be compared with the first
        // one.
        EXPECT_TRUE(DifferingWords(ReadWholeFile(file), after).empty());
    }
}

TEST_F(DssFileTest, ASecondOpenOfALockedFileFailsInsteadOfInterleaving) {
    const auto file = dir_ / "locked.dss";
    // `first` holds the file open for writing while both modes try a second open.
    DssFile first = DssFile::Open(file);
    const std::vector<OpenMode> modes = {OpenMode::ReadWrite, OpenMode::ReadOnly};
    for (const OpenMode mode : modes) {
        try {
            // A 100 ms lock timeout must end in Locked instead of waiting for `first`.
            DssFile::Open(file, {.mode = mode, .lockTimeout = std::chrono::milliseconds(100)});
            ADD_FAILURE() << "a second open succeeded";
        } catch (const DssError& error) {
            EXPECT_EQ(error.Kind(), DssOutcomeKind::Locked) << error.what();
        }
    }
    first.Close();
    // Once `first` is closed, a zero timeout is enough to open the file.
    EXPECT_NO_THROW(DssFile::Open(file, {.lockTimeout = std::chrono::milliseconds(0)}).Close());
}

TEST_F(DssFileTest, ReadOnlyFilesRefuseStores) {
    const auto file = Copy("hourly_month");
    DssFile dss = DssFile::Open(file, {.mode = OpenMode::ReadOnly});
    // Unlike the refused stores above, which return an outcome kind, a store on a ReadOnly file
    // throws DssError.
    EXPECT_THROW(
        dss.StoreRegularSeries({"/A/B/C//1HOUR/F/", At("06JAN2009", "0100"), Ramp(5, 1), "", ""}),
        DssError);
}

} // namespace
} // namespace hecdss::test
