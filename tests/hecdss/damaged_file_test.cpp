// Damaged and hostile DSS files: each case patches words of a fixture file and checks that
// the dump names the damage and goes on, that a store meeting the damage refuses without
// changing a byte, and that a store elsewhere in the file leaves the damage as it was.
#include <algorithm>
#include <csignal>
#include <functional>
#include <sstream>

#include <gtest/gtest.h>

#include "dss_files.hpp"
#include "hecdss/dss_dump.hpp"
#include "hecdss/dss_file.hpp"
#include "hecdss/dss_outcome.hpp"
#include "hecdss/dss_pathname.hpp"
#include "hecdss/dss_time.hpp"

namespace hecdss::test {
namespace {

// Addresses in hourly_month.dss: the January and February records' info blocks and internal
// headers, the first bin (the January entry) and the hash table slot of the January pathname.
constexpr std::int64_t kJanInfo = 15773;
constexpr std::int64_t kFebInfo = 15834;
constexpr std::int64_t kFebHeader = 15869;
constexpr std::int64_t kFirstBin = 9372;
constexpr std::int64_t kFebBin = 9572;
constexpr std::int64_t kJanHashSlot = 178 + 5366;
constexpr std::int64_t kFebTableHash = 4094;

enum class StoreOutcome { Stored, OpenRefused, DamagedRecord, Other };

std::string Name(StoreOutcome outcome) {
    switch (outcome) {
    case StoreOutcome::Stored:
        return "stored";
    case StoreOutcome::OpenRefused:
        return "open refused";
    case StoreOutcome::DamagedRecord:
        return "damaged record";
    case StoreOutcome::Other:
        break;
    }
    return "other";
}

const RegularSeriesInput kIntoFebruary = {
    "/BASIN/LOC/STAGE//1HOUR/OBS/", At("01FEB2009", "0100"), {1, 2, 3, 4, 5}, "FT", "INST-VAL"};
const RegularSeriesInput kIntoJanuary = {
    "/BASIN/LOC/STAGE//1HOUR/OBS/", At("20JAN2009", "0100"), {1, 2, 3}, "FT", "INST-VAL"};
const RegularSeriesInput kNewSeries = {
    "/NEW/LOC/FLOW//1HOUR/OBS/", At("06JAN2009", "0100"), {1, 2, 3}, "CFS", "INST-VAL"};
const RegularSeriesInput kIntoVolume = {
    "/BASIN/LOC/VOL//1MONTH/OBS/", At("31JAN2010", "2400"), {7, 8}, "AC-FT", "INST-CUM"};

// A one-value hourly series whose block pathname has the given table hash, so that its store
// walks the chain of that hash-table slot.
RegularSeriesInput SeriesInSlot(std::int64_t tableHash) {
    for (int i = 0;; ++i) {
        const std::string c = "C" + std::to_string(i);
        if (TableHash("/X/Y/" + c + "/01Jan2009/1Hour/F/", 8192) == tableHash) {
            return {"/X/Y/" + c + "//1HOUR/F/", At("06JAN2009", "0100"), {1}, "U", "T"};
        }
    }
}

// The values a one-block store left in its block, read back slot by slot.
std::vector<float> StoredValues(const std::filesystem::path& file,
                                const RegularSeriesInput& input) {
    auto parts = *SplitPathname(NormalizePathname(input.pathname));
    const Interval& interval = *FindInterval(parts[4]);
    const DssTime standard = Standardize(interval, input.start).standard;
    const std::int32_t blockStart = BlockStart(interval, standard.julian);
    parts[3] = FormatDPart(blockStart);
    parts[4] = std::string(interval.name);
    const DssFile dss = DssFile::Open(file, {.mode = OpenMode::ReadOnly});
    const auto record = dss.ReadRecord(JoinPathname(parts));
    if (!record) {
        return {};
    }
    const std::int32_t first = SlotOf(interval, blockStart, standard) - record->firstSlot;
    std::vector<float> values;
    for (std::size_t i = 0; i < input.values.size(); ++i) {
        values.push_back(record->values.at(static_cast<std::size_t>(first) + i));
    }
    return values;
}

struct StoreCase {
    RegularSeriesInput input;
    StoreOutcome outcome;
};

struct DamageCase {
    std::string name;
    std::string fixture;
    std::function<void(std::string&)> damage;
    int dumpStatus;           // of "dssdump FILE --all"
    std::string dumpError;    // what its one stderr line names; empty when it prints none
    std::size_t recordsShown; // records --all still prints
    // Each store runs on its own copy of the damaged file. A store checks what it touches: one
    // that meets the damage refuses, one elsewhere in the file stores and leaves the damage
    // as the dump saw it.
    std::vector<StoreCase> stores;
};

StoreOutcome TryStore(const std::filesystem::path& file, const RegularSeriesInput& input) {
    try {
        DssFile dss = DssFile::Open(file);
        const DssOutcome stored = dss.StoreRegularSeries(input);
        dss.Close();
        switch (stored.kind) {
        case DssOutcomeKind::Done:
            return StoreOutcome::Stored;
        case DssOutcomeKind::Damaged:
            EXPECT_NE(stored.reason, "");
            return StoreOutcome::DamagedRecord;
        default:
            return StoreOutcome::Other;
        }
    } catch (const DssError& error) {
        return error.Kind() == DssOutcomeKind::Damaged || error.Kind() == DssOutcomeKind::NotDssFile
                   ? StoreOutcome::OpenRefused
                   : StoreOutcome::Other;
    }
}

std::size_t CountOf(const std::string& text, const std::string& piece) {
    std::size_t count = 0;
    for (auto at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) {
        ++count;
    }
    return count;
}

class DamagedFileTest : public TempDirTest {};

TEST_F(DamagedFileTest, DamageIsNamedByTheDumpAndRefusedByStores) {
    const std::string kFeb = "/BASIN/LOC/STAGE/01Feb2009/1Hour/OBS/";
    const std::string kJan = "/BASIN/LOC/STAGE/01Jan2009/1Hour/OBS/";
    const StoreCase intoFebruaryRefused{kIntoFebruary, StoreOutcome::DamagedRecord};
    const StoreCase intoJanuaryRefused{kIntoJanuary, StoreOutcome::DamagedRecord};
    const StoreCase intoFebruaryStored{kIntoFebruary, StoreOutcome::Stored};
    const StoreCase intoJanuaryStored{kIntoJanuary, StoreOutcome::Stored};
    const StoreCase newSeriesStored{kNewSeries, StoreOutcome::Stored};
    const StoreCase openRefused{kNewSeries, StoreOutcome::OpenRefused};
    // clang-format off
    const std::vector<DamageCase> cases = {
        {"last slot at the int32 limit", "hourly_month",
         [](std::string& b) { SetInt(b, kFebHeader + 2, 1, 2147483647); },
         1, kFeb + " is damaged", 1, {intoFebruaryRefused, intoJanuaryStored}},
        {"last slot far past the block", "hourly_month",
         [](std::string& b) { SetInt(b, kFebHeader + 2, 1, 1 << 30); },
         1, kFeb + " is damaged", 1, {intoFebruaryRefused}},
        // The HEC-DSS library checks neither allocation word: a store that needs a bin takes
        // a new bin block when they do not name an unused bin of the last one.
        {"next free bin past the end", "monthly",
         [](std::string& b) { SetWord(b, 25, 4294967297); },
         0, "", 3, {{kIntoVolume, StoreOutcome::Stored}, newSeriesStored}},
        {"next free bin inside the header", "monthly",
         [](std::string& b) { SetWord(b, 25, 50); },
         0, "", 3, {newSeriesStored}},
        {"bins left negative", "hourly_month",
         [](std::string& b) { SetWord(b, 22, -97532); },
         0, "", 2, {newSeriesStored}},
        {"end of file at the int64 limit", "hourly_month",
         [](std::string& b) { SetWord(b, 5, INT64_MAX); },
         1, "shorter than its header says", 0, {openRefused}},
        {"bins per block beyond the file", "hourly_month",
         [](std::string& b) { SetWord(b, 21, 2946601796330857989); },
         1, "bin settings are invalid", 0, {openRefused}},
        {"record count negative", "hourly_month",
         [](std::string& b) { SetWord(b, 3, -1); },
         0, "", 2, {openRefused}},
        {"entry length words disagree", "hourly_month",
         [](std::string& b) { SetInt(b, kFirstBin + 2, 1, 99); },
         1, "pathname bin at 9372 is damaged", 1, {intoJanuaryRefused, newSeriesStored}},
        {"bin links to itself", "hourly_month",
         [](std::string& b) { SetWord(b, kFebBin + 199, kFebBin); },
         0, "", 2,
         {{SeriesInSlot(kFebTableHash), StoreOutcome::DamagedRecord}, intoFebruaryStored,
          newSeriesStored}},
        {"hash slot points into a record", "hourly_month",
         [](std::string& b) { SetWord(b, kJanHashSlot, kJanInfo + 3); },
         1, "not a pathname bin", 1, {intoJanuaryRefused, intoFebruaryStored}},
        {"bin block link past the end", "hourly_month",
         [](std::string& b) { SetWord(b, kFirstBin + std::int64_t{32} * 200, 99999999); },
         1, "points outside the file", 2, {openRefused}},
        {"info block of another pathname", "hourly_month",
         [](std::string& b) { SetWord(b, kJanInfo + 3, 12345); },
         1, kJan + " is damaged", 1, {intoJanuaryRefused, intoFebruaryStored}},
        {"compression header length too long", "hourly_month",
         [](std::string& b) { SetWord(b, kJanInfo + 16, 99); },
         1, kJan + " is damaged", 1, {intoJanuaryRefused}},
        // The HEC-DSS library accepts a record whose space holds the next record's info block;
        // a rewrite would change that record, and a store appending after a record reaching
        // past the end would give it new words, so the reader calls it damaged too.
        {"allocated space reaching into the next record", "hourly_month",
         [](std::string& b) { SetWord(b, kJanInfo + 25, 60); },
         1, kJan + " is damaged", 1, {intoJanuaryRefused, intoFebruaryStored}},
        {"allocated space past the end", "hourly_month",
         [](std::string& b) { SetWord(b, kJanInfo + 25, 400); },
         1, kJan + " is damaged", 1, {intoJanuaryRefused, newSeriesStored}},
        {"version at the int32 limit", "hourly_month",
         [](std::string& b) { SetInt(b, kFebInfo + 4, 1, 2147483647); },
         1, kFeb + " is damaged", 1, {intoFebruaryRefused}},
        {"time offset longer than the interval", "hourly_month",
         [](std::string& b) { SetInt(b, kFebHeader + 1, 0, 7200); },
         1, kFeb + " is damaged", 1, {intoFebruaryRefused}},
        {"a damaged record elsewhere", "hourly_month",
         [](std::string& b) { SetInt(b, kFebHeader + 2, 1, 1 << 30); },
         1, kFeb + " is damaged", 1, {intoJanuaryStored}},
        {"version 6 file", "hourly_month",
         [](std::string& b) { b.replace(16, 4, "6-YA"); },
         1, "DSS version 6 file", 0, {openRefused}},
    };
    // clang-format on
    for (const DamageCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto file = dir_ / (c.fixture + ".dss");
        std::string bytes = ReadWholeFile(FixturePath(c.fixture + ".dss"));
        c.damage(bytes);
        WriteWholeFile(file, bytes);

        const DumpResult dump = Dump({file.string(), "--all"});
        EXPECT_EQ(dump.status, c.dumpStatus) << dump.err;
        if (c.dumpError.empty()) {
            EXPECT_EQ(dump.err, "");
        } else {
            EXPECT_NE(dump.err.find(c.dumpError), std::string::npos) << dump.err;
            EXPECT_EQ(CountOf(dump.err, "\n"), 1U) << dump.err;
        }
        EXPECT_EQ(CountOf(dump.out, "  units "), c.recordsShown) << dump.out;

        for (const StoreCase& store : c.stores) {
            SCOPED_TRACE(store.input.pathname);
            WriteWholeFile(file, bytes);
            const StoreOutcome outcome = TryStore(file, store.input);
            EXPECT_EQ(Name(outcome), Name(store.outcome));
            if (outcome != StoreOutcome::Stored) {
                EXPECT_TRUE(ReadWholeFile(file) == bytes) << "a refused store changed the file";
                continue;
            }
            // The damage reads as it did, and the stored series reads back.
            const DumpResult later = Dump({file.string(), "--all"});
            EXPECT_EQ(later.err, dump.err);
            EXPECT_EQ(StoredValues(file, store.input), store.input.values);
        }
    }
}

// A store into a record that our own earlier run wrote, whose sizes were damaged afterwards:
// the store of that series fails alone, the next series still stores, and the damaged record's
// neighbour keeps its values.
TEST_F(DamagedFileTest, ADamagedRecordFailsOnlyItsOwnStore) {
    const auto file = dir_ / "own.dss";
    std::vector<float> steps;
    steps.reserve(100);
    for (int i = 0; i < 100; ++i) {
        const int step = i / 8;
        steps.push_back(static_cast<float>(step));
    }
    const RegularSeriesInput first = {
        "/A/B/STEPS//1HOUR/F/", At("06JAN2009", "0100"), steps, "FT", "INST-VAL"};
    const RegularSeriesInput second = {
        "/A/B/NEXT//1HOUR/F/", At("06JAN2009", "0100"), {1, 2, 3}, "FT", "INST-VAL"};
    {
        DssFile dss = DssFile::Open(file);
        ASSERT_EQ(dss.StoreRegularSeries(first).kind, DssOutcomeKind::Done);
        ASSERT_EQ(dss.StoreRegularSeries(second).kind, DssOutcomeKind::Done);
        ASSERT_EQ(dss.ReadRecord("/A/B/STEPS/01Jan2009/1Hour/F/")->compression, 1);
        dss.Close();
    }
    // The first record is the first one written into a new file: its info block is at 15773.
    std::string bytes = ReadWholeFile(file);
    ASSERT_EQ(WordAt(bytes, kJanInfo + 16), 4);
    SetWord(bytes, kJanInfo + 16, 99);
    WriteWholeFile(file, bytes);

    DssFile dss = DssFile::Open(file);
    const DssOutcome refused = dss.StoreRegularSeries(first);
    EXPECT_EQ(refused.kind, DssOutcomeKind::Damaged);
    EXPECT_NE(refused.reason.find("/A/B/STEPS/01Jan2009/1Hour/F/ is damaged"), std::string::npos)
        << refused.reason;
    EXPECT_TRUE(ReadWholeFile(file) == bytes) << "the file was changed";
    const RegularSeriesInput later = {
        "/A/B/NEXT//1HOUR/F/", At("06JAN2009", "0400"), {4, 5}, "FT", "INST-VAL"};
    EXPECT_EQ(dss.StoreRegularSeries(later).kind, DssOutcomeKind::Done);
    EXPECT_EQ(dss.ReadRegularSeries("/A/B/NEXT//1HOUR/F/")->values,
              (std::vector<float>{1, 2, 3, 4, 5}));
    dss.Close();
}

} // namespace
} // namespace hecdss::test
