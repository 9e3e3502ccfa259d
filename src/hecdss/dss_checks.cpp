#include "hecdss/dss_checks.hpp"

#include <algorithm>
#include <limits>

#include "hecdss/dss_pathname.hpp"
#include "hecdss/dss_values.hpp"

namespace hecdss::detail {
namespace {

// The longest time offset a series of an interval can have, in seconds.
std::int32_t MaxOffsetSeconds(const Interval& interval) {
    if (IsMonthly(interval)) {
        return 31 * kSecondsPerDay;
    }
    if (IsYearly(interval)) {
        return 366 * kSecondsPerDay;
    }
    return interval.seconds - 1;
}

// Whether a word from start to end-1 holds the flag that opens an info block. Floats and the
// texts of an internal header never form it, so an area holding it reaches into a record.
bool HoldsInfoFlag(const FileWords& file, std::int64_t start, std::int64_t end) {
    constexpr std::int64_t kChunkWords = 8192;
    for (std::int64_t at = start; at < end; at += kChunkWords) {
        const std::vector<std::int64_t> words = file.ReadWords(at, std::min(kChunkWords, end - at));
        if (std::find(words.begin(), words.end(), kInfoFlag) != words.end()) {
            return true;
        }
    }
    return false;
}

// Whether the info block of a renamed record ends right before `areas` and names them: the
// areas of a record that another program renamed stay after its old info block, and its new
// info block is written elsewhere.
bool FollowsRenamedInfo(const FileWords& file, std::int64_t areas) {
    const std::int64_t longest = kInfoWords + PathWords(kMaxInfoPathname);
    const std::int64_t from = std::max(file.recordArea, areas - longest);
    if (from >= areas) {
        return false;
    }
    const std::vector<std::int64_t> words = file.ReadWords(from, areas - from);
    for (std::int64_t pathWords = 1; pathWords <= PathWords(kMaxInfoPathname); ++pathWords) {
        const std::int64_t info = areas - kInfoWords - pathWords;
        if (info < from) {
            break;
        }
        const auto at = [&](std::size_t word) {
            return words[static_cast<std::size_t>(info - from) + word];
        };
        const std::int64_t length = at(kPathLength);
        if (at(kInfoFlagWord) == kInfoFlag && at(kStatus) == kRenamedStatus && length >= 1 &&
            length <= kMaxInfoPathname && PathWords(length) == pathWords &&
            at(kInternalHeaderAddress) == areas && !file.OverlapsBinBlock(info, areas)) {
            return true;
        }
    }
    return false;
}

// What an info block says about its record, checked as far as its kind and the place of
// its areas go.
struct InfoBlock {
    enum class Verdict { Damaged, OtherKind, Ours } verdict = Verdict::Damaged;
    std::string why; // for Damaged and OtherKind
    std::vector<std::int64_t> info;
    std::int64_t sizeInts = 0; // Ours: internal and compression header plus allocated values
    bool relocated = false;
};

// Examines the info block of a live entry. Every verdict depends on words that no store into
// another record writes: a block or areas that reach past the end of the file, into a bin
// block or over another info block are damaged, and stay so whatever a store appends.
InfoBlock ExamineInfo(const FileWords& file, std::int64_t infoAddress, std::string_view pathname) {
    InfoBlock result;
    const auto length = static_cast<std::int64_t>(pathname.size());
    // The caller has checked the address against the start of the records; the end of the
    // file bounds it from above before the sum is formed.
    const std::int64_t infoEnd =
        std::min(infoAddress, kMaxEofAddress) + kInfoWords + PathWords(length);
    const std::string mismatch =
        "its info block at " + std::to_string(infoAddress) + " does not match its entry";
    if (length < 1 || length > kMaxInfoPathname || infoAddress > file.EofAddress() ||
        infoEnd > file.EofAddress() || file.OverlapsBinBlock(infoAddress, infoEnd)) {
        result.why = mismatch;
        return result;
    }
    result.info = file.ReadWords(infoAddress, infoEnd - infoAddress);
    const auto& info = result.info;
    if (info[kInfoFlagWord] != kInfoFlag || info[kPathHash] != PathnameHash(pathname) ||
        info[kPathLength] != length || (info[kStatus] != kLiveStatus && info[kStatus] != 0) ||
        std::find(info.begin() + 1, info.end(), kInfoFlag) != info.end()) {
        result.why = mismatch;
        return result;
    }
    const std::string stored(reinterpret_cast<const char*>(info.data() + kInfoWords),
                             static_cast<std::size_t>(length));
    if (!SamePathname(stored, pathname)) {
        result.why = "its info block holds another pathname";
        return result;
    }
    if (Low(info[kTypeAndVersion]) != kRegularFloatType) {
        result.verdict = InfoBlock::Verdict::OtherKind;
        result.why = "is not a regular-interval series of single-precision values";
        return result;
    }
    const std::int32_t version = High(info[kTypeAndVersion]);
    const std::int32_t moves = Low(info[kMovesAndFlag]);
    if (version < 0 || version == std::numeric_limits<std::int32_t>::max() || moves < 0 ||
        moves == std::numeric_limits<std::int32_t>::max()) {
        result.why = "its version or move count is out of range";
        return result;
    }
    const std::int64_t headerInts = info[kInternalHeaderLength];
    if (headerInts < kMinInternalHeaderInts || headerInts > kMaxInternalHeaderInts ||
        info[kUserHeaderLength] != 0) {
        result.verdict = InfoBlock::Verdict::OtherKind;
        result.why = "has headers this library does not handle";
        return result;
    }
    // The areas follow each other as every DSS 7 writer lays them out; they follow the info
    // block too, unless another program renamed the record.
    const std::int64_t bitmapInts = info[kCompressionHeaderLength];
    const std::int64_t valuesInts = info[kValuesLength];
    const std::int64_t allocated = info[kAllocated];
    const std::int64_t areas = info[kInternalHeaderAddress];
    if (headerInts % 2 != 0 || areas < file.recordArea || areas > kMaxEofAddress ||
        bitmapInts < 0 || bitmapInts > kMaxEofAddress || allocated < 0 ||
        allocated > kMaxEofAddress || valuesInts < 0 || valuesInts > allocated ||
        info[kCompressionHeaderAddress] != areas + headerInts / 2 ||
        info[kUserHeaderAddress] != info[kCompressionHeaderAddress] + CeilHalf(bitmapInts) ||
        info[kValuesAddress] != info[kUserHeaderAddress]) {
        result.why = "its info block describes areas that do not fit together";
        return result;
    }
    // Ints, not words: an odd compression header and an odd allocation share a word.
    const std::int64_t areasEnd = areas + CeilHalf(headerInts + bitmapInts + allocated);
    result.relocated = areas != infoEnd;
    if (areasEnd > file.EofAddress() || file.OverlapsBinBlock(areas, areasEnd) ||
        (result.relocated && areas < infoEnd && infoAddress < areasEnd) ||
        HoldsInfoFlag(file, areas, areasEnd)) {
        result.why = "its areas reach outside its own space";
        return result;
    }
    if (result.relocated && !FollowsRenamedInfo(file, areas)) {
        result.why = "its areas lie away from its info block, and no renamed record's info "
                     "block precedes them";
        return result;
    }
    result.verdict = InfoBlock::Verdict::Ours;
    result.sizeInts = headerInts + bitmapInts + allocated;
    return result;
}

} // namespace

ExistingRecord ReadExisting(const FileWords& file,
                            const EntryRef& entry,
                            std::string_view pathname,
                            const Interval& interval,
                            std::int32_t slotsInBlock) {
    const std::string record = "record " + PrintablePathname(pathname);
    const auto damaged = [&](const std::string& why) {
        return file.Damaged(record + " is damaged: " + why);
    };
    const auto refuse = [&](const std::string& why) {
        return DssError(DssOutcomeKind::Incompatible, file.name + ": " + record + " " + why);
    };
    const std::int64_t infoAddress = entry.infoAddress;
    if (infoAddress < file.recordArea) {
        throw damaged("its entry points to " + std::to_string(infoAddress) +
                      ", outside the records");
    }
    InfoBlock examined = ExamineInfo(file, infoAddress, pathname);
    if (examined.verdict == InfoBlock::Verdict::Damaged) {
        throw damaged(examined.why);
    }
    if (examined.verdict == InfoBlock::Verdict::OtherKind) {
        throw refuse(examined.why);
    }
    ExistingRecord result;
    result.entry = entry;
    result.info = std::move(examined.info);
    result.sizeInts = examined.sizeInts;
    result.relocated = examined.relocated;
    const auto& info = result.info;
    const std::int64_t bitmapInts = info[kCompressionHeaderLength];
    const std::int64_t valuesInts = info[kValuesLength];
    result.internalHeader =
        file.ReadInts(info[kInternalHeaderAddress], info[kInternalHeaderLength]);
    const auto& ih = result.internalHeader;
    const bool plain =
        ih[3] == 0 && ih[7] == 1 && ih[8] == 1 &&
        std::all_of(ih.begin() + 10, ih.begin() + 17, [](std::int32_t v) { return v == 0; });
    if (!plain || ih[9] < 0 || ih[9] > 2) {
        throw refuse("holds profiles, quality flags, notes or an unknown compression");
    }
    if (ih[2] < 0 || ih[2] > MaxOffsetSeconds(interval)) {
        throw damaged("its time offset " + std::to_string(ih[2]) + " is longer than its interval");
    }
    result.firstSlot = ih[4];
    result.lastSlot = ih[5];
    if (result.firstSlot < 0 || result.lastSlot < result.firstSlot ||
        result.lastSlot >= slotsInBlock) {
        throw damaged("its stored slots " + std::to_string(result.firstSlot) + ".." +
                      std::to_string(result.lastSlot) + " do not fit its block of " +
                      std::to_string(slotsInBlock) + " slots");
    }
    const std::int64_t count = result.lastSlot - result.firstSlot + 1;
    const auto compression = static_cast<Compression>(ih[9]);
    const bool valuesFit =
        compression == Compression::None
            ? valuesInts >= count
            : valuesInts >= 1 && (compression != Compression::Repeats || bitmapInts * 32 >= count);
    if (!valuesFit) {
        throw damaged("its values area is too short for its stored slots");
    }
    return result;
}

std::string StoreProblem(const FileWords& file) {
    const Header& header = file.header;
    // The one counter that other programs check against the catalog.
    if (header[kRecordCount] < 0 || header[kRecordCount] > kMaxCounter) {
        return "its header is damaged (word 3 holds " + std::to_string(header[kRecordCount]) + ")";
    }
    // Other programs would look every pathname up in table slot 3.
    if (header[kHashTestSwitch] != 0) {
        return "its header is damaged (word 89 must be 0)";
    }
    // New chains are written into the hash table: it must lie before the records.
    if (header[kHashTableAddress] + header[kMaxHash] > header[kFirstBinBlock]) {
        return "its hash table overlaps its first bin block";
    }
    return {};
}

} // namespace hecdss::detail
