#include "hecdss/dss_checks.hpp"

#include <algorithm>
#include <limits>
#include <map>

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

// What an info block says about its record, checked as far as its kind and the place of
// its areas go.
struct InfoBlock {
    enum class Verdict { Damaged, OtherKind, Ours } verdict = Verdict::Damaged;
    std::string why; // for Damaged and OtherKind
    std::vector<std::int64_t> info;
    std::int64_t sizeInts = 0; // Ours: internal and compression header plus allocated values
    // The end of the words that reading the record depends on: the areas of one of ours as
    // laid out, every area the block names for another kind, the info block itself for a
    // damaged one (its read fails whatever the other words hold).
    std::int64_t end = 0;
};

// The end of every area an info block names, for records of kinds this library does not
// read: other programs read them, so their words are not to be written over.
std::int64_t ReachOfAreas(const std::vector<std::int64_t>& info, std::int64_t infoAddress) {
    std::int64_t end = infoAddress + static_cast<std::int64_t>(info.size());
    const auto reach = [&](std::size_t addressWord, std::int64_t ints) {
        const std::int64_t address = info[addressWord];
        if (address >= infoAddress && address <= kMaxEofAddress && ints >= 0 &&
            ints <= kMaxEofAddress) {
            end = std::max(end, address + CeilHalf(ints));
        }
    };
    reach(kInternalHeaderAddress, info[kInternalHeaderLength]);
    reach(kCompressionHeaderAddress, info[kCompressionHeaderLength]);
    reach(kUserHeaderAddress, info[kUserHeaderLength]);
    reach(kValuesAddress, info[kValuesLength]);
    reach(kValuesAddress, info[kAllocated]);
    reach(kSecondArrayAddress, info[kSecondArrayLength]);
    reach(kThirdArrayAddress, info[kThirdArrayLength]);
    return end;
}

// Examines the info block of a live entry; the caller has checked that the fixed part of
// the block lies inside the file.
InfoBlock ExamineInfo(const FileWords& file, std::int64_t infoAddress, std::string_view pathname) {
    InfoBlock result;
    const auto length = static_cast<std::int64_t>(pathname.size());
    result.end = infoAddress + kInfoWords + PathWords(length);
    const std::vector<std::int64_t> fixed = file.ReadWords(infoAddress, kInfoWords);
    if (fixed[kInfoFlagWord] != kInfoFlag || fixed[kPathHash] != PathnameHash(pathname) ||
        fixed[kPathLength] != length || length < 1 || length > kMaxInfoPathname ||
        (fixed[kStatus] != kLiveStatus && fixed[kStatus] != 0) || result.end > file.EofAddress()) {
        result.why =
            "its info block at " + std::to_string(infoAddress) + " does not match its entry";
        return result;
    }
    result.info = file.ReadWords(infoAddress, result.end - infoAddress);
    const auto& info = result.info;
    const std::string stored(reinterpret_cast<const char*>(info.data() + kInfoWords),
                             static_cast<std::size_t>(length));
    if (!SamePathname(stored, pathname)) {
        result.why = "its info block holds another pathname";
        return result;
    }
    if (Low(info[kTypeAndVersion]) != kRegularFloatType) {
        result.verdict = InfoBlock::Verdict::OtherKind;
        result.why = "is not a regular-interval series of single-precision values";
        result.end = ReachOfAreas(info, infoAddress);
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
        result.end = ReachOfAreas(info, infoAddress);
        return result;
    }
    // The areas follow the info block and each other as every DSS 7 writer lays them out.
    const std::int64_t bitmapInts = info[kCompressionHeaderLength];
    const std::int64_t valuesInts = info[kValuesLength];
    const std::int64_t allocated = info[kAllocated];
    const std::int64_t headerAddress = result.end;
    if (headerInts % 2 != 0 || info[kInternalHeaderAddress] != headerAddress || bitmapInts < 0 ||
        bitmapInts > kMaxEofAddress || allocated < 0 || allocated > kMaxEofAddress ||
        valuesInts < 0 || valuesInts > allocated ||
        info[kCompressionHeaderAddress] != headerAddress + headerInts / 2 ||
        info[kUserHeaderAddress] != info[kCompressionHeaderAddress] + CeilHalf(bitmapInts) ||
        info[kValuesAddress] != info[kUserHeaderAddress]) {
        result.why = "its info block describes areas that do not fit together";
        return result;
    }
    result.verdict = InfoBlock::Verdict::Ours;
    result.sizeInts = headerInts + bitmapInts + allocated;
    result.end = headerAddress + CeilHalf(result.sizeInts);
    return result;
}

} // namespace

ExistingRecord ReadExisting(const FileWords& file,
                            const EntryRef& entry,
                            std::string_view pathname,
                            const Interval& interval,
                            std::int32_t slotsInBlock,
                            Use use) {
    const std::string record = "record " + PrintablePathname(pathname);
    const auto damaged = [&](const std::string& why) {
        return file.Damaged(record + " is damaged: " + why);
    };
    const auto refuse = [&](const std::string& why) {
        return DssError(DssErrorKind::Unsupported, file.name + ": " + record + " " + why);
    };
    const std::int64_t infoAddress = entry.infoAddress;
    if (infoAddress < file.recordArea || infoAddress > file.EofAddress() - kInfoWords) {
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
    const auto& info = result.info;
    const std::int64_t headerAddress = info[kInternalHeaderAddress];
    const std::int64_t headerInts = info[kInternalHeaderLength];
    const std::int64_t bitmapInts = info[kCompressionHeaderLength];
    const std::int64_t valuesInts = info[kValuesLength];
    const std::int64_t footprintEnd = examined.end;
    if (footprintEnd > file.EofAddress()) {
        throw damaged("its areas run past the end of the file");
    }
    if (use == Use::Rewrite) {
        const auto next = file.objectStarts.upper_bound(infoAddress);
        if (next != file.objectStarts.end() && *next < footprintEnd) {
            throw damaged("its areas overlap another record or a bin block");
        }
    }
    result.internalHeader = file.ReadInts(headerAddress, headerInts);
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

void MapObjects(FileWords& file, const Catalog& catalog) {
    file.binBlocks = catalog.blocks;
    file.objectStarts.clear();
    file.objectStarts.insert(file.binBlocks.begin(), file.binBlocks.end());
    for (const CatalogEntry& entry : catalog.entries) {
        if (entry.infoAddress >= file.recordArea && entry.infoAddress < file.EofAddress()) {
            file.objectStarts.insert(entry.infoAddress);
        }
    }
}

std::string RecordSpaceProblem(const FileWords& file, const Catalog& catalog) {
    struct Extent {
        std::int64_t start;
        std::int64_t end;
        std::string what;
    };
    std::vector<Extent> extents;
    for (const std::int64_t block : catalog.blocks) {
        extents.push_back({block, block + file.BlockWords(), "a bin block"});
    }
    for (const CatalogEntry& entry : catalog.entries) {
        if (entry.status != kLiveStatus && entry.status != 0) {
            continue;
        }
        const std::string what = "the record " + PrintablePathname(entry.pathname);
        if (entry.infoAddress < file.recordArea || entry.infoAddress >= file.EofAddress()) {
            return what + " lies outside the records (at " + std::to_string(entry.infoAddress) +
                   ")";
        }
        if (entry.infoAddress > file.EofAddress() - kInfoWords) {
            return what + " reaches past the end of the file";
        }
        const std::int64_t end = ExamineInfo(file, entry.infoAddress, entry.pathname).end;
        if (end > file.EofAddress()) {
            return what + " reaches past the end of the file";
        }
        extents.push_back({entry.infoAddress, end, what});
    }
    std::sort(extents.begin(), extents.end(), [](const Extent& a, const Extent& b) {
        return a.start < b.start;
    });
    for (std::size_t i = 1; i < extents.size(); ++i) {
        if (extents[i].start < extents[i - 1].end) {
            return extents[i - 1].what + " overlaps " + extents[i].what;
        }
    }
    return {};
}

std::string WriteProblem(const FileWords& file, const Catalog& catalog) {
    const Header& header = file.header;
    if (!catalog.problems.empty()) {
        return catalog.problems.front();
    }
    for (const HeaderWord word : kCounterWords) {
        if (header[word] < 0 || header[word] > kMaxCounter) {
            return "its header is damaged (word " + std::to_string(word) + " holds " +
                   std::to_string(header[word]) + ")";
        }
    }
    if (header[kHashTestSwitch] != 0) {
        return "its header is damaged (word 89 must be 0)";
    }
    const std::int64_t binSize = file.BinSize();
    const std::int64_t lastLink = catalog.blocks.back() + file.BlockWords() - 1;
    const std::int64_t binsLeft = header[kBinsLeftInBlock];
    if (binsLeft < 0 || binsLeft > file.BinsPerBlock() ||
        header[kNextBin] != lastLink - binsLeft * binSize) {
        return "its bin allocation words (22 and 25) disagree with its last bin block";
    }
    // Bins at and after word 25 are not handed out yet and must be empty.
    const std::size_t firstUnused = catalog.bins.size() - static_cast<std::size_t>(binsLeft);
    std::map<std::int64_t, std::size_t> binIndex;
    for (std::size_t i = 0; i < catalog.bins.size(); ++i) {
        const BinState& bin = catalog.bins[i];
        if (i >= firstUnused) {
            if (!bin.entries.empty() || !bin.zeroTail || bin.link != 0) {
                return "the unused pathname bin at " + std::to_string(bin.address) +
                       " is not empty";
            }
            continue;
        }
        if (!bin.zeroTail) {
            return "the pathname bin at " + std::to_string(bin.address) +
                   " holds words after its last entry";
        }
        binIndex.emplace(bin.address, i);
    }
    // Every used bin belongs to at most one hash chain, and every entry sits in the chain of
    // its own table hash, so that a lookup finds what a listing shows.
    const std::vector<std::int64_t> table =
        file.ReadWords(header[kHashTableAddress], header[kMaxHash]);
    std::vector<bool> owned(catalog.bins.size(), false);
    for (std::int64_t slot = 0; slot < header[kMaxHash]; ++slot) {
        std::int64_t address = table[static_cast<std::size_t>(slot)];
        while (address != 0) {
            const auto found = binIndex.find(address);
            if (found == binIndex.end()) {
                return "the hash chain of slot " + std::to_string(slot) + " leads to " +
                       std::to_string(address) + ", which is not a used pathname bin";
            }
            if (owned[found->second]) {
                return "the hash chain of slot " + std::to_string(slot) +
                       " shares or repeats the pathname bin at " + std::to_string(address);
            }
            owned[found->second] = true;
            const BinState& bin = catalog.bins[found->second];
            for (const std::size_t e : bin.entries) {
                const CatalogEntry& entry = catalog.entries[e];
                if (TableHash(entry.pathname, header[kMaxHash]) != slot ||
                    entry.hash != PathnameHash(entry.pathname)) {
                    return "the entry of " + PrintablePathname(entry.pathname) +
                           " in the pathname bin at " + std::to_string(address) +
                           " does not belong to its hash chain";
                }
            }
            address = bin.link;
        }
    }
    for (std::size_t i = 0; i < firstUnused; ++i) {
        if (!owned[i] && !catalog.bins[i].entries.empty()) {
            return "the pathname bin at " + std::to_string(catalog.bins[i].address) +
                   " belongs to no hash chain";
        }
    }
    std::vector<std::string> live;
    for (const CatalogEntry& entry : catalog.entries) {
        if (entry.status == kLiveStatus || entry.status == 0) {
            live.push_back(UpperPathname(entry.pathname));
        }
    }
    std::sort(live.begin(), live.end());
    const auto twice = std::adjacent_find(live.begin(), live.end());
    if (twice != live.end()) {
        return "the pathname " + PrintablePathname(*twice) + " has two entries";
    }
    return {};
}

} // namespace hecdss::detail
