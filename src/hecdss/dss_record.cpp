/*
 * Builds, writes and reads back records of regular-interval float time series. For a store,
 * PlanContent merges the new values with the block's stored ones and trims missing ends.
 * BuildContent then packs them and fills the internal header, MakeInfo lays out the info block
 * with the data areas following the internal header, and PutRecord copies both into a write
 * buffer. RaiseSizes and GrownAllocation keep the header's maxima and the room left for growth.
 * For a read, ReadSeriesRecord takes the interval and block date from the pathname and unpacks the
 * values through ExpandValues.
 */
#include "hecdss/dss_record.hpp"

#include <algorithm>
#include <array>

#include "hecdss/dss_pathname.hpp"

namespace hecdss::detail {
namespace {

// Appends a text string to an internal header as blanks-then-zero padded whole words.
void AppendHeaderString(std::vector<std::int32_t>& ints, std::string_view text) {
    // Trailing blanks are dropped, and the text is then blank padded to whole words with a zero in
    // the last byte. "CFS" becomes "CFS", four blanks and a zero, which is 8 bytes or two ints; an
    // 8-byte text takes 16 bytes, and an empty one 8.
    while (!text.empty() && text.back() == ' ') {
        text.remove_suffix(1);
    }
    const std::size_t total = 8 * ((text.size() + 1 + 7) / 8);
    std::string bytes(text);
    bytes.resize(total - 1, ' ');
    bytes.push_back('\0');
    for (std::size_t i = 0; i < total; i += 4) {
        std::int32_t value = 0;
        std::memcpy(&value, bytes.data() + i, 4);
        ints.push_back(value);
    }
}

// Reads the three strings after int 17 of an internal header; missing strings are empty.
std::array<std::string, 3> HeaderStrings(std::span<const std::int32_t> ints) {
    std::array<std::string, 3> strings;
    std::string bytes;
    // The fixed part is ints 0..17 and the strings start at int 18; a header with only the fixed
    // part yields three empty strings.
    if (ints.size() > kMinInternalHeaderInts) {
        bytes.resize((ints.size() - kMinInternalHeaderInts) * 4);
        std::memcpy(bytes.data(), ints.data() + kMinInternalHeaderInts, bytes.size());
    }
    std::size_t position = 0;
    for (std::string& text : strings) {
        if (position >= bytes.size()) {
            break;
        }
        std::size_t end = bytes.find('\0', position);
        if (end == std::string::npos) {
            end = bytes.size();
        }
        text = bytes.substr(position, end - position);
        while (!text.empty() && text.back() == ' ') {
            text.pop_back();
        }
        // Each string starts at the word after the one holding its terminating zero, as
        // AppendHeaderString lays them out: a zero at byte 7 moves the position to 8. With no
        // zero, the position passes the end and the loop stops.
        position = (end / 8 + 1) * 8;
    }
    return strings;
}

std::int32_t TextWordInt(std::string_view text) {
    std::int32_t value = 0;
    std::memcpy(&value, text.data(), std::min<std::size_t>(text.size(), sizeof value));
    return value;
}

} // namespace

std::vector<float>
ExpandValues(const FileWords& file, const ExistingRecord& record, std::string_view pathname) {
    const auto& info = record.info;
    const std::vector<std::int32_t> bitmap =
        file.ReadInts(info[kCompressionHeaderAddress], info[kCompressionHeaderLength]);
    const std::vector<std::int32_t> area = file.ReadInts(info[kValuesAddress], info[kValuesLength]);
    // The values span the first through last stored slot; slots 3..8 give 6 values, which the
    // bitmap and packed area, decoded by the compression in internal header int 9, must yield.
    const std::size_t count =
        static_cast<std::size_t>(record.lastSlot) - static_cast<std::size_t>(record.firstSlot) + 1;
    auto values =
        UnpackValues(static_cast<Compression>(record.internalHeader[9]), count, bitmap, area);
    if (!values) {
        throw file.Damaged("record " + PrintablePathname(pathname) +
                           " is damaged: it holds fewer values than its header says");
    }
    return std::move(*values);
}

RecordSeries
ReadSeriesRecord(const FileWords& file, const EntryRef& entry, std::string_view pathname) {
    const auto parts = SplitPathname(pathname);
    // The E part names the interval and the D part the block's start date; without both, slots
    // cannot be mapped to times.
    const Interval* interval = parts ? FindInterval((*parts)[4]) : nullptr;
    const auto blockStart = parts ? ParseDate((*parts)[3]) : std::nullopt;
    if (interval == nullptr || !blockStart) {
        throw DssError(DssOutcomeKind::Incompatible,
                       file.name + ": record " + PrintablePathname(pathname) +
                           " has no regular interval or block date in its pathname");
    }
    const std::int32_t slotsInBlock = SlotsInBlock(*interval, *blockStart);
    const ExistingRecord record = ReadExisting(file, entry, pathname, *interval, slotsInBlock);
    RecordSeries series;
    // The pathname comes from the info block, which stores it after the 30 fixed words, rather
    // than from the argument.
    series.pathname.assign(reinterpret_cast<const char*>(record.info.data() + kInfoWords),
                           static_cast<std::size_t>(record.info[kPathLength]));
    const auto& ih = record.internalHeader;
    series.version = High(record.info[kTypeAndVersion]);
    series.firstSlot = record.firstSlot;
    series.lastSlot = record.lastSlot;
    series.slotsInBlock = slotsInBlock;
    // Ints 2 and 9 hold the time offset and the compression, where BuildContent puts them.
    series.offsetSeconds = ih[2];
    series.compression = ih[9];
    const auto strings = HeaderStrings(ih);
    series.units = strings[0];
    series.type = strings[1];
    series.timeZone = strings[2];
    series.values = ExpandValues(file, record, pathname);
    for (std::int32_t slot = record.firstSlot; slot <= record.lastSlot; ++slot) {
        series.times.push_back(ValueTime(
            *interval, StandardTimeOfSlot(*interval, *blockStart, slot), series.offsetSeconds));
    }
    return series;
}

void PlanContent(const FileWords& file,
                 BlockPlan& plan,
                 const Interval& interval,
                 std::span<const float> given,
                 std::int32_t startSlot,
                 bool covered) {
    // The given values are trimmed to their first and last non-missing value; with none, both
    // indexes stay 0.
    const auto firstValid =
        std::find_if(given.begin(), given.end(), [](float v) { return !IsMissing(v); });
    std::size_t first = 0;
    std::size_t last = 0;
    if (firstValid != given.end()) {
        first = static_cast<std::size_t>(firstValid - given.begin());
        last = given.size() - 1;
        while (IsMissing(given[last])) {
            --last;
        }
    }
    const auto trimmedFirst = static_cast<std::int32_t>(startSlot + static_cast<int>(first));
    const auto trimmedLast = static_cast<std::int32_t>(startSlot + static_cast<int>(last));
    const bool sameRange = plan.existing && plan.existing->firstSlot == trimmedFirst &&
                           plan.existing->lastSlot == trimmedLast;
    // When `covered` is set, or the trimmed values span exactly the stored slots, no old value
    // survives, so the existing record is never expanded.
    if (covered || sameRange) {
        // The new values replace the whole stored range; the old ones need not be read.
        plan.firstSlot = trimmedFirst;
        plan.values.assign(given.begin() + static_cast<std::ptrdiff_t>(first),
                           given.begin() + static_cast<std::ptrdiff_t>(last) + 1);
        return;
    }
    // The whole block starts as missing values, then takes the stored values at their first slot
    // and the given ones at startSlot, missing ones included, so within the given span the new
    // values win. Example: stored slots 2..4 and four values given from slot 3 leave slot 2 old
    // and slots 3..6 new.
    std::vector<float> block(static_cast<std::size_t>(plan.slotCount), kMissingValue);
    if (plan.existing) {
        // A stored last slot at or past the slot count would copy past the block, so such a record
        // is refused before it is expanded.
        if (plan.existing->lastSlot >= plan.slotCount) {
            throw DssError(DssOutcomeKind::Incompatible,
                           file.name + ": record " + plan.pathname +
                               " holds more values than its block has slots");
        }
        const std::vector<float> old = ExpandValues(file, *plan.existing, plan.pathname);
        std::copy(old.begin(), old.end(), block.begin() + plan.existing->firstSlot);
    }
    // Callers must keep startSlot + given.size() within slotCount; this copy has no bound of its
    // own.
    std::copy(given.begin(), given.end(), block.begin() + startSlot);
    const auto valid = [](float v) { return !IsMissing(v); };
    const auto begin = std::find_if(block.begin(), block.end(), valid);
    std::size_t firstSlot = 0;
    std::size_t lastSlot = 0;
    // If the merged block is all missing, the plan keeps a single missing value at slot 0.
    if (begin != block.end()) {
        firstSlot = static_cast<std::size_t>(begin - block.begin());
        lastSlot = static_cast<std::size_t>(
            std::find_if(block.rbegin(), block.rend(), valid).base() - block.begin() - 1);
    }
    plan.firstSlot = static_cast<std::int32_t>(firstSlot);
    plan.values.assign(block.begin() + static_cast<std::ptrdiff_t>(firstSlot),
                       block.begin() + static_cast<std::ptrdiff_t>(lastSlot) + 1);
    // A yearly block starting in a leap year is flagged, so BuildContent moves both dates back one
    // day.
    plan.yearDatesQuirk = IsYearly(interval) && IsLeapYear(DateFromJulian(plan.blockStart).year);
}

RecordContent BuildContent(const BlockPlan& plan,
                           const Interval& interval,
                           std::int32_t offsetSeconds,
                           std::string_view units,
                           std::string_view type) {
    RecordContent content;
    const Compression compression = ChooseCompression(plan.values);
    content.packed = PackValues(plan.values, compression);
    const auto lastSlot =
        static_cast<std::int32_t>(plan.firstSlot + static_cast<int>(plan.values.size()) - 1);
    content.represented = static_cast<std::int32_t>(plan.values.size());
    // These are the 18 fixed ints: the offset at int 2, the first and last slot at 4 and 5, the
    // kept-int count at 6, the compression at 9 and a blank text int last. Units, type and an
    // empty time zone follow.
    content.internalHeader = {kGranularitySeconds,
                              -1,
                              offsetSeconds,
                              0,
                              plan.firstSlot,
                              lastSlot,
                              static_cast<std::int32_t>(content.packed.kept.size()),
                              1,
                              1,
                              static_cast<std::int32_t>(compression),
                              0,
                              0,
                              0,
                              0,
                              0,
                              0,
                              0,
                              TextWordInt("    ")};
    AppendHeaderString(content.internalHeader, units);
    AppendHeaderString(content.internalHeader, type);
    AppendHeaderString(content.internalHeader, "");
    // The values area is rounded up to an even int count so that it fills whole words: 5 kept ints
    // take 6.
    content.valuesInts = static_cast<std::int64_t>(content.packed.kept.size() + 1) / 2 * 2;
    content.firstDate = StandardTimeOfSlot(interval, plan.blockStart, plan.firstSlot);
    content.lastDate = StandardTimeOfSlot(interval, plan.blockStart, lastSlot);
    if (plan.yearDatesQuirk) {
        --content.firstDate.julian;
        --content.lastDate.julian;
    }
    return content;
}

// The data areas follow each other in words from headerAddress; BuildContent's internal header is
// always an even number of ints, and the bitmap is rounded up by CeilHalf. Example: a 24-int
// header, a 3-int bitmap and 6 value ints at H give the bitmap at H+12, the values at H+14, and
// the second and third arrays at H+17 with length 0.
std::vector<std::int64_t> MakeInfo(const std::string& pathname,
                                   const RecordContent& content,
                                   const BlockPlan& plan,
                                   std::int64_t headerAddress,
                                   std::int64_t allocated,
                                   std::int32_t version,
                                   std::int64_t movesAndFlag,
                                   std::int64_t lastWrite,
                                   std::int64_t created) {
    const auto length = static_cast<std::int64_t>(pathname.size());
    // The block starts zeroed, which pads the program name and pathname and leaves the user header
    // and array lengths at 0.
    std::vector<std::int64_t> info(static_cast<std::size_t>(kInfoWords + PathWords(length)));
    info[kInfoFlagWord] = kInfoFlag;
    info[kStatus] = kLiveStatus;
    info[kPathLength] = length;
    info[kPathHash] = PathnameHash(pathname);
    info[kTypeAndVersion] = Pair(kRegularFloatType, version);
    info[kMovesAndFlag] = movesAndFlag;
    info[kInfoLastWrite] = lastWrite;
    // The 13-byte program name fills words 7 and 8, zero padded.
    std::memcpy(&info[kProgramName], kProgramNameText.data(), kProgramNameText.size());
    info[kFirstDate] = Pair(content.firstDate.julian, content.firstDate.seconds);
    info[kLastDate] = Pair(content.lastDate.julian, content.lastDate.seconds);
    info[kInfoCreation] = created;
    info[kInternalHeaderAddress] = headerAddress;
    info[kInternalHeaderLength] = content.HeaderInts();
    info[kCompressionHeaderAddress] = headerAddress + content.HeaderInts() / 2;
    info[kCompressionHeaderLength] = content.BitmapInts();
    info[kUserHeaderAddress] = info[kCompressionHeaderAddress] + CeilHalf(content.BitmapInts());
    info[kUserHeaderLength] = 0;
    info[kValuesAddress] = info[kUserHeaderAddress];
    info[kValuesLength] = content.valuesInts;
    info[kSecondArrayAddress] = info[kValuesAddress] + content.valuesInts / 2;
    info[kThirdArrayAddress] = info[kSecondArrayAddress];
    info[kAllocated] = allocated;
    info[kRepresented] = content.represented;
    info[kLogical] = plan.slotCount;
    std::memcpy(&info[kInfoWords], pathname.data(), pathname.size());
    return info;
}

void PutRecord(Bytes& bytes,
               std::int64_t base,
               const std::vector<std::int64_t>& info,
               std::int64_t infoAddress,
               const RecordContent& content) {
    // `bytes` holds the file from word `base` on, so each address becomes byte offset (address -
    // base) * 8; the buffer must reach past the values area.
    PutWords(bytes, (infoAddress - base) * 8, info);
    PutInts(bytes, (info[kInternalHeaderAddress] - base) * 8, content.internalHeader);
    PutInts(bytes, (info[kCompressionHeaderAddress] - base) * 8, content.packed.bitmap);
    std::vector<std::int32_t> values = content.packed.kept;
    values.resize(static_cast<std::size_t>(content.valuesInts), 0);
    PutInts(bytes, (info[kValuesAddress] - base) * 8, values);
}

void RaiseSizes(Header& h, const RecordContent& content) {
    Raise(h[kLargestInternalHeader], content.HeaderInts());
    Raise(h[kLargestCompressionHeader], content.BitmapInts());
    Raise(h[kLargestValues], content.valuesInts);
    // This is the same word count as the areas MakeInfo lays out: 12 + 2 + 3 = 17 in its example.
    const std::int64_t dataWords =
        content.HeaderInts() / 2 + CeilHalf(content.BitmapInts()) + content.valuesInts / 2;
    Raise(h[kLargestRecordData], dataWords);
    Raise(h[kLargestFloatRegularData], dataWords);
}

// The allocation grows with the number of moves, and the steps fall through. With 744 slots and
// 200 value ints, moves 0 to 2 get 372, because 186 is not above 200. Moves 3 get 744, and more
// moves get 10 percent over the slots (818), or 10 percent over the values when the slots do not
// exceed them.
std::int64_t GrownAllocation(std::int64_t valuesInts, std::int64_t slots, std::int64_t moves) {
    std::int64_t allocated = valuesInts;
    if (moves <= 1 && slots / 4 > allocated) {
        return slots / 4;
    }
    if (moves <= 2 && slots / 2 > allocated) {
        return slots / 2;
    }
    if (moves <= 3 && slots > allocated) {
        return slots;
    }
    const auto grown = static_cast<std::int64_t>(static_cast<double>(slots) * 1.10);
    if (grown > allocated) {
        allocated = grown;
    } else {
        allocated = static_cast<std::int64_t>(static_cast<double>(valuesInts) * 1.10);
    }
    return std::max(allocated, valuesInts);
}

} // namespace hecdss::detail
