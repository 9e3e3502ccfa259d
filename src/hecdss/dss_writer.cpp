#include "hecdss/dss_writer.hpp"

#include <algorithm>
#include <array>
#include <set>

#include "hecdss/dss_pathname.hpp"

namespace hecdss::detail {

void StoreWriter::WriteBytes(std::int64_t byteOffset, std::span<const std::byte> bytes) {
    if (undoSize_ >= 0) {
        const std::int64_t end =
            std::min(byteOffset + static_cast<std::int64_t>(bytes.size()), undoSize_);
        if (byteOffset < end) {
            Undo saved{byteOffset, Bytes(static_cast<std::size_t>(end - byteOffset))};
            ReadAt(file_.fd, saved.bytes, byteOffset, file_.name);
            undo_.push_back(std::move(saved));
        }
    }
    WriteAt(file_.fd, bytes, byteOffset, file_.name);
}

void StoreWriter::WriteWords(std::int64_t address, std::span<const std::int64_t> words) {
    WriteBytes(address * 8, std::as_bytes(words));
}

void StoreWriter::WriteHeader(const Header& newHeader) {
    WriteWords(0, newHeader);
    file_.header = newHeader;
}

void StoreWriter::Atomically(const std::function<void()>& write) {
    const Header savedHeader = file_.header;
    const std::vector<std::int64_t> savedBlocks = file_.binBlocks;
    const std::set<std::int64_t> savedStarts = file_.objectStarts;
    undoSize_ = std::min(file_.physicalSize, (file_.EofAddress() + 1) * 8);
    undo_.clear();
    try {
        write();
    } catch (...) {
        std::string restoreError;
        try {
            std::for_each(undo_.rbegin(), undo_.rend(), [&](const Undo& saved) {
                WriteAt(file_.fd, saved.bytes, saved.offset, file_.name);
            });
            Truncate(file_.fd, undoSize_, file_.name);
            file_.physicalSize = undoSize_;
        } catch (const std::exception& error) {
            restoreError = error.what();
        }
        file_.header = savedHeader;
        file_.binBlocks = savedBlocks;
        file_.objectStarts = savedStarts;
        undo_.clear();
        undoSize_ = -1;
        if (!restoreError.empty()) {
            try {
                throw;
            } catch (const std::exception& error) {
                throw DssError(DssErrorKind::Io,
                               std::string(error.what()) +
                                   "; the file could not be restored: " + restoreError);
            }
        }
        throw;
    }
    undo_.clear();
    undoSize_ = -1;
}

void StoreWriter::DropStaleTail() {
    const std::int64_t expected = (file_.EofAddress() + 1) * 8;
    if (file_.physicalSize > expected) {
        Truncate(file_.fd, expected, file_.name);
        file_.physicalSize = expected;
    }
}

// Writes a new area at the end of the file so that the file stays valid at every step:
// everything but the area's first word (which still holds the old end-of-file flag), then
// header word 5, then the first word. The new end-of-file flag is the area's last word.
void StoreWriter::AppendArea(const Bytes& area, std::int64_t newEofAddress) {
    if (newEofAddress > kMaxEofAddress) {
        throw DssError(DssErrorKind::Io, file_.name + " cannot grow any further");
    }
    DropStaleTail();
    const std::int64_t start = file_.EofAddress();
    WriteBytes(start * 8 + 8, std::span(area).subspan(8));
    WriteWords(kEofAddress, std::array{newEofAddress});
    file_.header[kEofAddress] = newEofAddress;
    WriteBytes(start * 8, std::span(area).first(8));
    file_.physicalSize = (newEofAddress + 1) * 8;
}

// Finds the bin for a new entry: the free position of its chain's last bin, or a new bin, taken
// from the current bin block or from a new block at `next` (which then moves past it).
StoreWriter::EntryPlace
StoreWriter::PlaceEntry(Header& h, std::string_view pathname, std::int64_t& next) const {
    const std::int64_t entryWords =
        kEntryFixedWords + PathWords(static_cast<std::int64_t>(pathname.size()));
    const std::int64_t binSize = file_.BinSize();
    const std::int64_t tableHash = TableHash(pathname, h[kMaxHash]);
    const Chain chain = ChainFor(file_, tableHash);
    EntryPlace place{chain.lastBin, chain.freePosition};
    if (chain.firstBin == 0 || chain.freePosition + entryWords + 1 >= binSize) {
        ++h[kBinsUsed];
        if (h[kBinsLeftInBlock] > 0) {
            place.bin = h[kNextBin];
            h[kNextBin] += binSize;
            --h[kBinsLeftInBlock];
        } else {
            place.newBlock = next;
            place.blockLinkAddress = h[kNextBin];
            next += h[kBinsPerBlock] * binSize + 1;
            place.bin = place.newBlock;
            h[kBinsLeftInBlock] = h[kBinsPerBlock] - 1;
            h[kNextBin] = place.newBlock + binSize;
        }
        place.position = 0;
        if (chain.firstBin == 0) {
            place.binLinkAddress = h[kHashTableAddress] + tableHash;
            ++h[kHashesUsed];
        } else {
            place.binLinkAddress = chain.lastBin + binSize - 1;
            ++h[kContinuationBins];
        }
    }
    if (chain.entryCount + 1 > h[kLongestChain]) {
        h[kLongestChain] = chain.entryCount + 1;
        h[kLongestChainHash] = tableHash;
    }
    return place;
}

namespace {

std::vector<std::int64_t> MakeEntry(const std::string& pathname,
                                    std::int64_t recordAddress,
                                    std::int64_t catalogSequence,
                                    const RecordContent& content,
                                    std::int64_t now) {
    const auto length = static_cast<std::int64_t>(pathname.size());
    std::vector<std::int64_t> entry(static_cast<std::size_t>(kEntryFixedWords + PathWords(length)));
    entry[kEntryHash] = PathnameHash(pathname);
    entry[kEntryStatus] = kLiveStatus;
    entry[kEntryLength] =
        Pair(static_cast<std::int32_t>(length), static_cast<std::int32_t>(PathWords(length)));
    entry[kEntryInfoAddress] = recordAddress;
    entry[kEntryTypeAndCatalog] =
        Pair(kRegularFloatType, static_cast<std::int32_t>(catalogSequence));
    entry[kEntryLastWrite] = now;
    entry[kEntryDays] = Pair(content.firstDate.julian, content.lastDate.julian);
    std::memcpy(&entry[kEntryPathname], pathname.data(), pathname.size());
    return entry;
}

// The header counts and largest sizes that a new record changes.
void CountNewRecord(Header& h, const std::string& pathname, const RecordContent& content) {
    ++h[kRecordCount];
    ++h[kAddedSinceSort];
    if (h[kCatalogSortStatus] == 1) {
        h[kCatalogSortStatus] = 2;
    }
    ++h[kWithInternalHeader];
    if (content.packed.compression == Compression::Repeats) {
        ++h[kWithCompressionHeader];
    }
    ++h[kWithValues];
    Raise(h[kLongestPathname], static_cast<std::int64_t>(pathname.size()));
    const auto parts = SplitPathname(pathname);
    for (std::size_t p = 0; p < 6; ++p) {
        Raise(h[kLongestPartA + p], static_cast<std::int64_t>((*parts)[p].size()));
    }
    RaiseSizes(h, content);
}

} // namespace

void StoreWriter::WriteNewRecord(const BlockPlan& plan,
                                 const RecordContent& content,
                                 std::int64_t now) {
    const std::string& pathname = plan.pathname;
    Header h = file_.header;
    h[kLastWriteTime] = now;
    const std::int64_t areaStart = h[kEofAddress];
    std::int64_t next = areaStart;
    const EntryPlace place = PlaceEntry(h, pathname, next);

    // The record follows a new bin block, if any, at the end of the file.
    const std::int64_t recordAddress = next;
    const std::int64_t headerAddress =
        recordAddress + kInfoWords + PathWords(static_cast<std::int64_t>(pathname.size()));
    const std::vector<std::int64_t> info = MakeInfo(
        pathname, content, plan, headerAddress, content.valuesInts, 1, Pair(0, 0), now, now);
    const std::int64_t eofAddress = headerAddress + content.HeaderInts() / 2 +
                                    CeilHalf(content.BitmapInts()) + content.valuesInts / 2;
    const std::vector<std::int64_t> entry =
        MakeEntry(pathname, recordAddress, h[kCatalogSequence], content, now);
    Bytes area(static_cast<std::size_t>((eofAddress - areaStart + 1) * 8));
    if (place.newBlock != 0) {
        PutWords(area, (place.newBlock - areaStart) * 8, entry);
    }
    PutRecord(area, areaStart, info, recordAddress, content);
    PutWord(area, (eofAddress - areaStart) * 8, kEofFlag);

    CountNewRecord(h, pathname, content);
    h[kEofAddress] = eofAddress;

    // The record becomes reachable only through the entry and link written after it.
    AppendArea(area, eofAddress);
    file_.objectStarts.insert(recordAddress);
    if (place.newBlock != 0) {
        file_.binBlocks.push_back(place.newBlock);
        file_.objectStarts.insert(place.newBlock);
        WriteWords(place.blockLinkAddress, std::array{place.newBlock});
    } else {
        WriteWords(place.bin + place.position, entry);
    }
    if (place.binLinkAddress != 0) {
        WriteWords(place.binLinkAddress, std::array{place.bin});
    }
    WriteHeader(h);
}

void StoreWriter::RewriteInPlace(const BlockPlan& plan,
                                 const RecordContent& content,
                                 std::int64_t newSizeInts,
                                 std::int64_t now) {
    const ExistingRecord& old = *plan.existing;
    const std::int64_t infoAddress = old.entry.infoAddress;
    const std::int64_t headerAddress = old.info[kInternalHeaderAddress];
    const std::vector<std::int64_t> info =
        MakeInfo(plan.pathname,
                 content,
                 plan,
                 headerAddress,
                 content.valuesInts + (old.sizeInts - newSizeInts),
                 High(old.info[kTypeAndVersion]) + 1,
                 old.info[kMovesAndFlag],
                 now,
                 old.info[kInfoCreation]);
    // Only the new areas' ints change; whatever follows them in the old footprint stays.
    // The footprint goes out in one write, so a killed run leaves the old or the new record.
    const std::int64_t endAddress = headerAddress + CeilHalf(old.sizeInts);
    Bytes footprint(static_cast<std::size_t>((endAddress - infoAddress) * 8));
    ReadAt(file_.fd, footprint, infoAddress * 8, file_.name);
    PutRecord(footprint, infoAddress, info, infoAddress, content);
    WriteBytes(infoAddress * 8, footprint);

    WriteWords(EntryWordAddress(old.entry, kEntryLastWrite),
               std::array{now, Pair(content.firstDate.julian, content.lastDate.julian)});
    Header h = file_.header;
    h[kLastWriteTime] = now;
    RaiseSizes(h, content);
    if (old.info[kCompressionHeaderLength] == 0 && content.BitmapInts() > 0) {
        ++h[kWithCompressionHeader];
    }
    WriteHeader(h);
}

void StoreWriter::MoveRecord(const BlockPlan& plan,
                             const RecordContent& content,
                             std::int64_t now) {
    const ExistingRecord& old = *plan.existing;
    const std::string& pathname = plan.pathname;
    const std::int32_t moves = Low(old.info[kMovesAndFlag]) + 1;
    const std::int64_t allocated = GrownAllocation(content.valuesInts, plan.slotCount, moves);

    const std::int64_t recordAddress = file_.EofAddress();
    const std::int64_t headerAddress =
        recordAddress + kInfoWords + PathWords(static_cast<std::int64_t>(pathname.size()));
    const std::vector<std::int64_t> info = MakeInfo(pathname,
                                                    content,
                                                    plan,
                                                    headerAddress,
                                                    allocated,
                                                    High(old.info[kTypeAndVersion]) + 1,
                                                    Pair(moves, High(old.info[kMovesAndFlag])),
                                                    now,
                                                    old.info[kInfoCreation]);
    const std::int64_t recordWords = headerAddress - recordAddress + content.HeaderInts() / 2 +
                                     CeilHalf(content.BitmapInts()) + CeilHalf(allocated);
    const std::int64_t eofAddress = recordAddress + recordWords;
    Bytes area(static_cast<std::size_t>((recordWords + 1) * 8));
    PutRecord(area, recordAddress, info, recordAddress, content);
    PutWord(area, recordWords * 8, kEofFlag);

    Header h = file_.header;
    h[kDeadSpace] += old.sizeInts + static_cast<std::int64_t>(old.info.size());
    ++h[kMoveCount];
    h[kLastWriteTime] = now;
    RaiseSizes(h, content);
    if (old.info[kCompressionHeaderLength] == 0 && content.BitmapInts() > 0) {
        ++h[kWithCompressionHeader];
    }
    h[kEofAddress] = eofAddress;

    AppendArea(area, eofAddress);
    file_.objectStarts.insert(recordAddress);
    // One write repoints the entry; the old record is marked moved only afterwards.
    WriteWords(EntryWordAddress(old.entry, kEntryInfoAddress),
               std::array{recordAddress,
                          old.entry.typeAndCatalog,
                          now,
                          Pair(content.firstDate.julian, content.lastDate.julian)});
    WriteWords(old.entry.infoAddress + static_cast<std::int64_t>(kStatus),
               std::array{kMovedStatus});
    WriteHeader(h);
}

void StoreWriter::WriteBlock(const BlockPlan& plan,
                             const Interval& interval,
                             std::int32_t offsetSeconds,
                             std::string_view units,
                             std::string_view type) {
    const RecordContent content = BuildContent(plan, interval, offsetSeconds, units, type);
    const std::int64_t now = NowMs();
    if (!plan.existing) {
        WriteNewRecord(plan, content, now);
        return;
    }
    const std::int64_t newSizeInts = content.SizeInts();
    if (newSizeInts <= plan.existing->sizeInts) {
        RewriteInPlace(plan, content, newSizeInts, now);
    } else {
        MoveRecord(plan, content, now);
    }
}

} // namespace hecdss::detail
