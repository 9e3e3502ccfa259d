// A store into arbitrary bytes. Either the store is refused and the file is byte for byte as it
// was, or it is stored, and then: the file opens for writing again, every record that the store
// did not touch reads exactly as before, the touched records hold the old values outside the
// stored range and the new values inside it, and a file that passed the whole-file check before
// the store still passes it.
//
// A file ending in the journal of an interrupted store is first put back, as every open for
// writing does. Input: the file's bytes; when the length is 4 more than a multiple of 8, the last
// four bytes choose the series to store (which one, how many values, where, what values).
#include <array>
#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <variant>

#include "fuzz_support.hpp"
#include "hecdss/dss_file.hpp"
#include "hecdss/dss_outcome.hpp"
#include "hecdss/dss_pathname.hpp"
#include "hecdss/dss_time.hpp"
#include "hecdss/dss_values.hpp"

namespace {

using namespace hecdss;
using rill::fuzz::Fail;

constexpr OpenOptions kReading{.mode = OpenMode::ReadOnly,
                               .lockTimeout = std::chrono::milliseconds(0)};
constexpr OpenOptions kWriting{.mode = OpenMode::ReadWrite,
                               .lockTimeout = std::chrono::milliseconds(0)};

constexpr std::string_view kNotFound = "not found";

// A record as read: its series, or the text of the error that reading it gave.
using RecordRead = std::variant<RecordSeries, std::string>;

struct Snapshot {
    std::vector<std::string> pathnames;
    std::map<std::string, RecordRead> records;
};

// The whole-file check's first problem; empty for a clean file, or one that cannot be opened.
std::string FirstProblem(const std::string& path) {
    try {
        const std::vector<std::string> problems = DssFile::Open(path, kReading).CheckWholeFile();
        return problems.empty() ? std::string() : problems.front();
    } catch (const DssError& error) {
        return error.what();
    }
}

std::optional<Snapshot> TakeSnapshot(const std::string& path) {
    try {
        const DssFile file = DssFile::Open(path, kReading);
        Snapshot snapshot;
        snapshot.pathnames = file.ListPathnames();
        for (const std::string& pathname : snapshot.pathnames) {
            try {
                const auto record = file.ReadRecord(pathname);
                snapshot.records[pathname] =
                    record ? RecordRead(*record) : RecordRead(std::string(kNotFound));
            } catch (const DssError& error) {
                snapshot.records[pathname] = std::string(error.what());
            }
        }
        return snapshot;
    } catch (const DssError&) {
        return std::nullopt;
    }
}

// One line about a read, for the message of a broken promise.
std::string Describe(const RecordRead& read) {
    if (const auto* error = std::get_if<std::string>(&read)) {
        return "error: " + *error;
    }
    const auto& r = std::get<RecordSeries>(read);
    return "version " + std::to_string(r.version) + ", slots " + std::to_string(r.firstSlot) +
           ".." + std::to_string(r.lastSlot) + ", " + std::to_string(r.values.size()) +
           " values, units " + r.units + ", type " + r.type;
}

bool SameBits(const std::vector<float>& a, const std::vector<float>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

bool SameRead(const RecordRead& a, const RecordRead& b) {
    if (a.index() != b.index()) {
        return false;
    }
    if (const auto* error = std::get_if<std::string>(&a)) {
        return *error == std::get<std::string>(b);
    }
    const auto& x = std::get<RecordSeries>(a);
    const auto& y = std::get<RecordSeries>(b);
    return x.pathname == y.pathname && x.version == y.version && x.firstSlot == y.firstSlot &&
           x.lastSlot == y.lastSlot && x.offsetSeconds == y.offsetSeconds &&
           x.compression == y.compression && x.units == y.units && x.type == y.type &&
           x.times == y.times && SameBits(x.values, y.values);
}

struct Choice {
    std::uint8_t kind = 128; // below 128 a fixed series, from 128 on a series already listed
    std::uint8_t count = 9;
    std::uint8_t shift = 0;
    std::uint8_t pattern = 0;
};

struct Template {
    const char* pathname;
    const char* date;
    const char* time;
};

constexpr std::array<Template, 6> kTemplates = {{
    {"/BASIN/LOC/STAGE//1HOUR/OBS/", "31JAN2009", "2000"},
    {"/A/B/C//15MIN/F/", "06JAN2009", "2300"},
    {"/A/B/C//1DAY/F/", "30DEC2008", "2400"},
    {"/A/B/C//1MONTH/F/", "31OCT2009", "2400"},
    {"/A/B/C//1YEAR/F/", "31DEC1999", "2400"},
    {"/A/B/C//5MIN/F/", "06JAN2009", "2350"},
}};

std::vector<float> Values(const Choice& choice) {
    const std::size_t count = 1 + choice.count % 48;
    std::vector<float> values;
    for (std::size_t i = 0; i < count; ++i) {
        const auto x = static_cast<float>(i);
        switch (choice.pattern % 4) {
        case 0:
            values.push_back(100 + x);
            break;
        case 1:
            values.push_back(7.5F);
            break;
        case 2:
            values.push_back(i % 3 == 1 ? kMissingValue : x);
            break;
        default: {
            const std::size_t step = i / 5;
            values.push_back(static_cast<float>(step));
            break;
        }
        }
    }
    return values;
}

// The series to store: a fixed one, or one already in the file starting some intervals into
// the block of the listed record, so that stores merge into what the file holds.
RegularSeriesInput ChooseSeries(const Choice& choice, const std::optional<Snapshot>& before) {
    RegularSeriesInput input;
    input.units = "CFS";
    input.type = "INST-VAL";
    input.values = Values(choice);
    if (choice.kind >= 128 && before && !before->pathnames.empty()) {
        const std::string& listed = before->pathnames[choice.kind % before->pathnames.size()];
        auto parts = SplitPathname(listed);
        const Interval* interval = parts ? FindInterval((*parts)[4]) : nullptr;
        const auto blockStart = parts ? ParseDate((*parts)[3]) : std::nullopt;
        if (interval != nullptr && blockStart) {
            (*parts)[3].clear();
            input.pathname = JoinPathname(*parts);
            input.start = AddIntervals(*interval,
                                       StandardTimeOfSlot(*interval, *blockStart, 0),
                                       static_cast<std::int64_t>(choice.shift % 64) - 2);
            return input;
        }
    }
    const Template& chosen = kTemplates[choice.kind % kTemplates.size()];
    input.pathname = chosen.pathname;
    input.start = {*ParseDate(chosen.date), *ParseTimeOfDay(chosen.time)};
    input.start = TimeFromTotalSeconds(TotalSeconds(input.start) + 60LL * choice.shift);
    return input;
}

// Values by the standard time of their slot, missing values left out.
using SlotValues = std::map<std::int64_t, std::uint32_t>;

void AddRecord(SlotValues& slots, const RecordSeries& record, const Interval& interval) {
    const auto parts = SplitPathname(record.pathname);
    const auto blockStart = ParseDate((*parts)[3]);
    for (std::size_t i = 0; i < record.values.size(); ++i) {
        if (IsMissing(record.values[i])) {
            continue;
        }
        const auto slot = static_cast<std::int32_t>(record.firstSlot + static_cast<int>(i));
        std::uint32_t bits = 0;
        std::memcpy(&bits, &record.values[i], sizeof bits);
        slots[TotalSeconds(StandardTimeOfSlot(interval, *blockStart, slot))] = bits;
    }
}

// Whether a listed pathname is one of the blocks a store wrote: all parts but D as stored, and
// the D part one of the blocks the stored range reaches.
bool Touched(const std::string& pathname,
             const PathnameParts& series,
             const std::set<std::string>& blocks) {
    const auto parts = SplitPathname(pathname);
    if (!parts || FindInterval((*parts)[4]) != FindInterval(series[4])) {
        return false;
    }
    for (const std::size_t p : {0U, 1U, 2U, 5U}) {
        if (!SamePathname((*parts)[p], series[p])) {
            return false;
        }
    }
    const auto blockStart = ParseDate((*parts)[3]);
    return blockStart && blocks.contains(FormatDPart(*blockStart));
}

void CheckStored(const RegularSeriesInput& input,
                 const Snapshot& before,
                 const Snapshot& after,
                 const std::string& path) {
    try {
        DssFile::Open(path, kWriting).Close();
    } catch (const DssError& error) {
        Fail(std::string("a stored file is refused for writing: ") + error.what());
    }
    const auto parts = SplitPathname(NormalizePathname(input.pathname));
    const Interval* interval = FindInterval((*parts)[4]);
    const StandardizedTime first = Standardize(*interval, input.start);
    std::set<std::string> blocks;
    SlotValues given;
    for (std::size_t i = 0; i < input.values.size(); ++i) {
        const DssTime time = AddIntervals(*interval, first.standard, static_cast<std::int64_t>(i));
        blocks.insert(FormatDPart(BlockStart(*interval, time.julian)));
        if (!IsMissing(input.values[i])) {
            std::uint32_t bits = 0;
            std::memcpy(&bits, &input.values[i], sizeof bits);
            given[TotalSeconds(time)] = bits;
        }
    }

    // Untouched records read as before; the touched ones hold the old values outside the
    // stored range and the given ones inside it.
    SlotValues expected;
    for (const auto& [pathname, read] : before.records) {
        if (!Touched(pathname, *parts, blocks)) {
            const auto found = after.records.find(pathname);
            if (found == after.records.end() || !SameRead(read, found->second)) {
                Fail("the store of " + input.pathname + " changed the record " + pathname +
                     ": before " + Describe(read) + "; after " +
                     (found == after.records.end() ? "not listed" : Describe(found->second)));
            }
            continue;
        }
        const auto* record = std::get_if<RecordSeries>(&read);
        if (record == nullptr) {
            // An entry its hash chain does not reach is no record to a store: the store adds
            // one in the right chain, and the orphan stays as it was.
            if (std::get<std::string>(read) == kNotFound) {
                continue;
            }
            Fail("a store merged into a record that cannot be read: " +
                 std::get<std::string>(read));
        }
        AddRecord(expected, *record, *interval);
    }
    const std::int64_t firstTime = TotalSeconds(first.standard);
    const std::int64_t lastTime = TotalSeconds(AddIntervals(
        *interval, first.standard, static_cast<std::int64_t>(input.values.size()) - 1));
    expected.erase(expected.lower_bound(firstTime), expected.upper_bound(lastTime));
    expected.insert(given.begin(), given.end());

    SlotValues stored;
    for (const auto& [pathname, read] : after.records) {
        if (!Touched(pathname, *parts, blocks)) {
            if (!before.records.contains(pathname)) {
                Fail("the store added the unrelated record " + pathname);
            }
            continue;
        }
        const auto* record = std::get_if<RecordSeries>(&read);
        if (record == nullptr) {
            // An entry its chain did not reach before the store stays as it was.
            const auto earlier = before.records.find(pathname);
            if (std::get<std::string>(read) == kNotFound && earlier != before.records.end() &&
                SameRead(earlier->second, read)) {
                continue;
            }
            Fail("a stored record cannot be read: " + std::get<std::string>(read));
        }
        AddRecord(stored, *record, *interval);
    }
    if (stored != expected) {
        Fail("the stored series does not hold the merged values");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static rill::fuzz::MemoryFile file;
    Choice choice;
    if (size % 8 == 4) {
        size -= 4;
        choice = {data[size], data[size + 1], data[size + 2], data[size + 3]};
    }
    file.Replace(rill::fuzz::AsText(data, size));
    // An interrupted store is put back by any open for writing: the file as put back is the
    // one this store starts from.
    try {
        if (DssFile::Open(file.Path(), kReading).HasInterruptedStore()) {
            DssFile::Open(file.Path(), kWriting).Close();
        }
    } catch (const DssError&) {
    }
    const std::string original = file.Read();
    const std::optional<Snapshot> before = TakeSnapshot(file.Path());
    const bool cleanBefore = before && FirstProblem(file.Path()).empty();
    const RegularSeriesInput input = ChooseSeries(choice, before);

    DssOutcomeKind stored = DssOutcomeKind::NoValues;
    try {
        DssFile dss = DssFile::Open(file.Path(), kWriting);
        stored = dss.StoreRegularSeries(input).kind;
        dss.Close();
    } catch (const DssError& error) {
        if (error.Kind() == DssOutcomeKind::Io) {
            Fail(std::string("a store failed to read or write memory: ") + error.what());
        }
    }
    if (stored != DssOutcomeKind::Done) {
        if (file.Read() != original) {
            Fail("a refused store changed the file");
        }
        return 0;
    }
    if (!before) {
        Fail("a file that cannot be read was written to");
    }
    const std::optional<Snapshot> after = TakeSnapshot(file.Path());
    if (!after) {
        Fail("a stored file cannot be opened");
    }
    CheckStored(input, *before, *after, file.Path());
    if (cleanBefore) {
        if (const std::string problem = FirstProblem(file.Path()); !problem.empty()) {
            Fail("a store left a clean file damaged: " + problem);
        }
    }
    return 0;
}
