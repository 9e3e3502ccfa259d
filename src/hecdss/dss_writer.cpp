/*
 * Stages the writes of one store into the file's overlay, then commits them to disk under a
 * journal. StoreWriter remembers the header, bin blocks and size it started from; StageBlock
 * builds a block's content and stages it as a new record, a rewrite in the old record's space or a
 * move to the end of the file, each updating the in-memory header through StageHeader so later
 * staging and reads see the store so far. Commit splits the staged bytes into those over old bytes
 * and those appended, writes the appended bytes and a journal of the originals before touching
 * anything in place, and cuts the journal off at the end. Without a successful Commit the
 * destructor puts the remembered state back.
 */
#include "hecdss/dss_writer.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "hecdss/dss_journal.hpp"
#include "hecdss/dss_pathname.hpp"

namespace hecdss::detail {
namespace {

// Fixed words come first, then the pathname's bytes, with any unused bytes of its last word left
// zero by the vector. The length word pairs the pathname's characters with its words.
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
    AddCount(h[kRecordCount], 1);
    AddCount(h[kAddedSinceSort], 1);
    if (h[kCatalogSortStatus] == 1) {
        h[kCatalogSortStatus] = 2;
    }
    AddCount(h[kWithInternalHeader], 1);
    if (content.packed.compression == Compression::Repeats) {
        AddCount(h[kWithCompressionHeader], 1);
    }
    AddCount(h[kWithValues], 1);
    Raise(h[kLongestPathname], static_cast<std::int64_t>(pathname.size()));
    const auto parts = SplitPathname(pathname);
    // Expects the pathname to split into six parts; the six longest-part words follow
    // kLongestPartA in order.
    for (std::size_t p = 0; p < 6; ++p) {
        Raise(h[kLongestPartA + p], static_cast<std::int64_t>((*parts)[p].size()));
    }
    RaiseSizes(h, content);
}

// Describes a failure of the commit, and of putting the file back when that failed too.
DssError CommitError(const std::exception& error, const std::string& restoreError) {
    if (restoreError.empty()) {
        return {DssOutcomeKind::Io, error.what()};
    }
    return {DssOutcomeKind::Io,
            std::string(error.what()) + "; the file could not be put back (" + restoreError +
                "): the next open of the file does so"};
}

} // namespace

// oldSize_ is the smaller of the physical size and the end of the end-of-file word, so bytes left
// past that word by an interrupted run count as absent, and resetting the overlay to it makes
// reads there see only staged bytes or zeros.
StoreWriter::StoreWriter(FileWords& file)
    : file_(file), oldHeader_(file.header), oldBlocks_(file.binBlocks),
      oldSize_(std::min(file.physicalSize, (file.EofAddress() + 1) * 8)) {
    if (file_.needsReopen) {
        throw DssError(DssOutcomeKind::Io,
                       file_.name + ": an earlier store could not be undone; open the file again");
    }
    file_.overlay.Reset(oldSize_);
}

// Without a finished Commit, including one that threw, the header and bin blocks go back to their
// starting values and every staged byte is dropped.
StoreWriter::~StoreWriter() {
    if (!done_) {
        file_.header = oldHeader_;
        file_.binBlocks = oldBlocks_;
        file_.overlay.Reset(file_.physicalSize);
    }
}

void StoreWriter::Stage(std::int64_t byteOffset, std::span<const std::byte> bytes) {
    file_.overlay.Put(byteOffset, bytes);
}

void StoreWriter::StageWords(std::int64_t address, std::span<const std::int64_t> words) {
    Stage(address * 8, std::as_bytes(words));
}

// Also replaces the in-memory header, so later EofAddress and field reads see the new values; each
// staging method calls it last.
void StoreWriter::StageHeader(const Header& newHeader) {
    StageWords(0, newHeader);
    file_.header = newHeader;
}

// A new area at the end of the file: its first word takes the place of the old end-of-file
// word, its last word is the new one.
void StoreWriter::StageArea(const Bytes& area, std::int64_t newEofAddress) {
    if (newEofAddress > kMaxEofAddress) {
        throw DssError(DssOutcomeKind::Io, file_.name + " cannot grow any further");
    }
    // Runs before StageHeader, while EofAddress still gives the old end, so the area's first word
    // lands on the old end-of-file word.
    Stage(file_.EofAddress() * 8, area);
}

// Refuses a new bin block where a hash slot or bin link already points: the block would turn
// a broken chain into one that leads somewhere.
void StoreWriter::RequireNothingLeadsInto(std::int64_t start, std::int64_t end) const {
    const auto inside = [&](std::int64_t address) { return address >= start && address < end; };
    constexpr std::int64_t kChunkWords = 8192;
    const std::int64_t maxHash = file_.header[kMaxHash];
    // The hash table is read 8192 words at a time so that a large table is never held in memory at
    // once.
    for (std::int64_t slot = 0; slot < maxHash; slot += kChunkWords) {
        const std::vector<std::int64_t> table = file_.ReadWords(
            file_.header[kHashTableAddress] + slot, std::min(kChunkWords, maxHash - slot));
        const auto found = std::find_if(table.begin(), table.end(), inside);
        if (found != table.end()) {
            throw file_.Damaged("hash table slot " +
                                std::to_string(slot + (found - table.begin())) + " points to " +
                                std::to_string(*found) + ", where a new bin block would go");
        }
    }
    // The last word of each bin is its link to a continuation bin.
    for (const std::int64_t block : file_.binBlocks) {
        for (std::int64_t bin = block; bin < block + file_.BlockWords() - 1;
             bin += file_.BinSize()) {
            const std::int64_t link = file_.ReadWord(bin + file_.BinSize() - 1);
            if (inside(link)) {
                throw file_.Damaged("the pathname bin at " + std::to_string(bin) + " links to " +
                                    std::to_string(link) + ", where a new bin block would go");
            }
        }
    }
}

// A bin no chain uses: the next empty one the allocation words (22 and 25) name in the last
// bin block, or else the first of a new block at `next`. Allocation words that do not name a
// bin of the last block are not followed.
std::int64_t StoreWriter::TakeBin(Header& h, std::int64_t& next, std::int64_t& newBlock) {
    const std::int64_t binSize = file_.BinSize();
    const std::int64_t lastLink = file_.binBlocks.back() + file_.BlockWords() - 1;
    const std::int64_t left = h[kBinsLeftInBlock];
    // The allocation words are used only when they agree: left bins must remain just before the
    // last block's link word. With BinSize 32 and 10 bins per block at 1000, the link is at 1320,
    // and left 3 needs the next bin at 1224.
    if (left >= 0 && left <= file_.BinsPerBlock() && h[kNextBin] == lastLink - left * binSize) {
        for (std::int64_t k = 0; k < left; ++k) {
            const std::int64_t bin = h[kNextBin] + k * binSize;
            const std::vector<std::int64_t> words = file_.ReadWords(bin, binSize);
            // A bin counts as empty only when all its words are zero; taking it moves the next-bin
            // word past it and lowers the count left.
            if (std::all_of(words.begin(), words.end(), [](auto word) { return word == 0; })) {
                h[kNextBin] = bin + binSize;
                h[kBinsLeftInBlock] = left - k - 1;
                return bin;
            }
        }
    }
    // A new block goes at next, the end of the staged area, and its first bin is taken at once,
    // leaving BinsPerBlock() - 1.
    newBlock = next;
    RequireNothingLeadsInto(newBlock, newBlock + file_.BlockWords());
    next += file_.BlockWords();
    h[kBinsLeftInBlock] = file_.BinsPerBlock() - 1;
    h[kNextBin] = newBlock + binSize;
    return newBlock;
}

// Finds the bin for a new entry: the free position of its chain's last bin, or a new bin.
StoreWriter::EntryPlace
StoreWriter::PlaceEntry(Header& h, std::string_view pathname, std::int64_t& next) {
    const std::int64_t entryWords =
        kEntryFixedWords + PathWords(static_cast<std::int64_t>(pathname.size()));
    const std::int64_t tableHash = TableHash(pathname, h[kMaxHash]);
    const Chain chain = ChainFor(file_, tableHash);
    EntryPlace place{chain.lastBin, chain.freePosition};
    // A bin keeps its last word for the link and at least one zero word after the entry: with
    // BinSize 32 and a 10-word entry, free position 20 fits (words 20 to 29, 30 empty, 31 link),
    // while 21 needs a new bin.
    if (chain.firstBin == 0 || chain.freePosition + entryWords + 1 >= file_.BinSize()) {
        AddCount(h[kBinsUsed], 1);
        place.bin = TakeBin(h, next, place.newBlock);
        place.position = 0;
        if (chain.firstBin == 0) {
            // The new bin is linked from the hash table slot when the chain was empty, otherwise
            // from the link word of the chain's last bin.
            place.binLinkAddress = h[kHashTableAddress] + tableHash;
            AddCount(h[kHashesUsed], 1);
        } else {
            place.binLinkAddress = chain.lastBin + file_.BinSize() - 1;
            AddCount(h[kContinuationBins], 1);
        }
    } else if (!chain.zeroTail) {
        // Lookups walk on past a new entry: what follows it must end the bin's list.
        throw file_.Damaged("the pathname bin at " + std::to_string(chain.lastBin) +
                            " holds words after its last entry");
    }
    // The chain length counts the new entry.
    if (chain.entryCount + 1 > h[kLongestChain]) {
        h[kLongestChain] = chain.entryCount + 1;
        h[kLongestChainHash] = tableHash;
    }
    return place;
}

void StoreWriter::StageNewRecord(const BlockPlan& plan,
                                 const RecordContent& content,
                                 std::int64_t now) {
    const std::string& pathname = plan.pathname;
    Header h = file_.header;
    h[kLastWriteTime] = now;
    // The new area starts at the old end-of-file word; PlaceEntry may put a new bin block there
    // first and move next past it.
    const std::int64_t areaStart = h[kEofAddress];
    std::int64_t next = areaStart;
    const EntryPlace place = PlaceEntry(h, pathname, next);

    // The record follows a new bin block, if any, at the end of the file.
    const std::int64_t recordAddress = next;
    const std::int64_t headerAddress =
        recordAddress + kInfoWords + PathWords(static_cast<std::int64_t>(pathname.size()));
    // A new record's allocated values length equals its values, its version is 1 and its moves
    // pair is zero; last write and creation are both now.
    const std::vector<std::int64_t> info = MakeInfo(
        pathname, content, plan, headerAddress, content.valuesInts, 1, Pair(0, 0), now, now);
    // Areas are counted in ints, two to a word, with the compression header rounded up to whole
    // words; the new end-of-file word follows the values.
    const std::int64_t eofAddress = headerAddress + content.HeaderInts() / 2 +
                                    CeilHalf(content.BitmapInts()) + content.valuesInts / 2;
    const std::vector<std::int64_t> entry =
        MakeEntry(pathname, recordAddress, h[kCatalogSequence], content, now);
    Bytes area(static_cast<std::size_t>((eofAddress - areaStart + 1) * 8));
    // A new block lies inside the area, so when the entry opens it, the entry is written into the
    // area buffer instead of being staged on its own.
    if (place.newBlock != 0) {
        PutWords(area, (place.newBlock - areaStart) * 8, entry);
    }
    PutRecord(area, areaStart, info, recordAddress, content);
    PutWord(area, (eofAddress - areaStart) * 8, kEofFlag);

    CountNewRecord(h, pathname, content);
    h[kEofAddress] = eofAddress;

    StageArea(area, eofAddress);
    // The new block is linked from the old last block's link word and added to binBlocks, so
    // TakeBin sees it as the last block from then on.
    if (place.newBlock != 0) {
        StageWords(file_.binBlocks.back() + file_.BlockWords() - 1, std::array{place.newBlock});
        file_.binBlocks.push_back(place.newBlock);
    } else {
        StageWords(place.bin + place.position, entry);
    }
    // binLinkAddress stays 0 when the entry goes into the chain's existing last bin, which needs
    // no new link.
    if (place.binLinkAddress != 0) {
        StageWords(place.binLinkAddress, std::array{place.bin});
    }
    StageHeader(h);
}

void StoreWriter::StageRewriteInPlace(const BlockPlan& plan,
                                      const RecordContent& content,
                                      std::int64_t newSizeInts,
                                      std::int64_t now) {
    const ExistingRecord& old = *plan.existing;
    const std::int64_t infoAddress = old.entry.infoAddress;
    const std::int64_t headerAddress = old.info[kInternalHeaderAddress];
    // Space the new areas leave free in the old footprint goes to the values allocation: old areas
    // of 200 ints and new ones of 180 with 100 values ints give 120. The version rises by one; the
    // moves word and creation time are kept.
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
    const std::int64_t endAddress = headerAddress + CeilHalf(old.sizeInts);
    // The old footprint is read through the overlay, the new info block and areas are laid over
    // it, and the whole span is staged.
    Bytes footprint(static_cast<std::size_t>((endAddress - infoAddress) * 8));
    file_.ReadBytes(infoAddress * 8, footprint);
    PutRecord(footprint, infoAddress, info, infoAddress, content);
    Stage(infoAddress * 8, footprint);

    // Two consecutive entry words from the last-write word on: now, then the first and last julian
    // days.
    StageWords(EntryWordAddress(old.entry, kEntryLastWrite),
               std::array{now, Pair(content.firstDate.julian, content.lastDate.julian)});
    Header h = file_.header;
    h[kLastWriteTime] = now;
    RaiseSizes(h, content);
    // A record that had no compression header and now has one adds to the count.
    if (old.info[kCompressionHeaderLength] == 0 && content.BitmapInts() > 0) {
        AddCount(h[kWithCompressionHeader], 1);
    }
    StageHeader(h);
}

// A record that outgrew its space, or whose info block another program moved away from its
// areas, is written anew at the end; its entry points there and its old info block is marked
// moved.
void StoreWriter::StageMove(const BlockPlan& plan, const RecordContent& content, std::int64_t now) {
    const ExistingRecord& old = *plan.existing;
    const std::string& pathname = plan.pathname;
    // The move count is the low half of the old moves-and-flag word plus one; the high half is
    // carried into the new info, and GrownAllocation uses the count to size the values space.
    const std::int32_t moves = Low(old.info[kMovesAndFlag]) + 1;
    const std::int64_t allocated = GrownAllocation(content.valuesInts, plan.slotCount, moves);

    // The moved record starts at the old end-of-file word, read before StageHeader changes it.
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
    // Words from the info block to the end of the allocated values; the end-of-file word comes
    // right after them.
    const std::int64_t recordWords = headerAddress - recordAddress + content.HeaderInts() / 2 +
                                     CeilHalf(content.BitmapInts()) + CeilHalf(allocated);
    const std::int64_t eofAddress = recordAddress + recordWords;
    Bytes area(static_cast<std::size_t>((recordWords + 1) * 8));
    PutRecord(area, recordAddress, info, recordAddress, content);
    PutWord(area, recordWords * 8, kEofFlag);

    Header h = file_.header;
    // The old areas and info block become dead space.
    AddCount(h[kDeadSpace], old.sizeInts + static_cast<std::int64_t>(old.info.size()));
    AddCount(h[kMoveCount], 1);
    h[kLastWriteTime] = now;
    RaiseSizes(h, content);
    if (old.info[kCompressionHeaderLength] == 0 && content.BitmapInts() > 0) {
        AddCount(h[kWithCompressionHeader], 1);
    }
    h[kEofAddress] = eofAddress;

    StageArea(area, eofAddress);
    // Four consecutive entry words from the info-address word on are rewritten: the new record
    // address, the unchanged type-and-catalog word, now and the day pair.
    StageWords(EntryWordAddress(old.entry, kEntryInfoAddress),
               std::array{recordAddress,
                          old.entry.typeAndCatalog,
                          now,
                          Pair(content.firstDate.julian, content.lastDate.julian)});
    // Only the old info block's status word changes; its areas stay where they were.
    StageWords(old.entry.infoAddress + static_cast<std::int64_t>(kStatus),
               std::array{kMovedStatus});
    StageHeader(h);
}

void StoreWriter::StageBlock(const BlockPlan& plan,
                             const Interval& interval,
                             std::int32_t offsetSeconds,
                             std::string_view units,
                             std::string_view type) {
    const RecordContent content = BuildContent(plan, interval, offsetSeconds, units, type);
    const std::int64_t now = NowMs();
    if (!plan.existing) {
        StageNewRecord(plan, content, now);
        return;
    }
    const std::int64_t newSizeInts = content.SizeInts();
    // Rewrites in place only when the old record is not relocated and the new areas need no more
    // ints than the old ones took.
    if (!plan.existing->relocated && newSizeInts <= plan.existing->sizeInts) {
        StageRewriteInPlace(plan, content, newSizeInts, now);
    } else {
        StageMove(plan, content, now);
    }
}

void StoreWriter::Commit() {
    const FileDescriptor& fd = file_.fd;
    const std::string& name = file_.name;
    const std::int64_t oldSize = oldSize_;
    // The new size ends just after the end-of-file word of the staged header.
    const std::int64_t newSize = (file_.EofAddress() + 1) * 8;

    // The staged bytes: those over the file's old bytes, whose originals go into the journal,
    // and the new end of the file.
    Journal journal{oldSize,
                    newSize,
                    oldHeader_[kCreationTime],
                    oldHeader_[kLastWriteTime],
                    file_.header[kLastWriteTime],
                    {}};
    std::vector<std::pair<std::int64_t, std::span<const std::byte>>> inPlace;
    Bytes appended(static_cast<std::size_t>(newSize - oldSize));
    // A patch may straddle oldSize: its part before oldSize is an in-place write whose file bytes
    // become the journal's original, and its part after goes into appended.
    for (const auto& [offset, bytes] : file_.overlay.patches) {
        const auto size = static_cast<std::int64_t>(bytes.size());
        if (offset < oldSize) {
            const std::int64_t count = std::min(size, oldSize - offset);
            inPlace.emplace_back(offset, std::span(bytes).first(static_cast<std::size_t>(count)));
            JournalEntry entry{offset, Bytes(static_cast<std::size_t>(count))};
            // ReadAt reads the file itself, not the overlay, so the journal holds the bytes as
            // they were before the store.
            ReadAt(fd, entry.original, offset, name);
            journal.entries.push_back(std::move(entry));
        }
        if (offset + size > oldSize) {
            const std::int64_t from = std::max(offset, oldSize);
            std::copy(
                bytes.begin() + (from - offset), bytes.end(), appended.begin() + (from - oldSize));
        }
    }
    const Bytes journalBytes = EncodeJournal(journal);
    const auto journalSize = static_cast<std::int64_t>(journalBytes.size());

    // Nothing in place changes until the space is there, the new end is written and the
    // journal is on the disk. Bytes past the end-of-file word (left by a run killed before its
    // journal was complete) are dropped first, so that the journal ends the file.
    try {
        if (file_.physicalSize > oldSize) {
            Truncate(fd, oldSize, name);
        }
        file_.physicalSize = oldSize;
        // Space is reserved for each in-place range; where ReserveSpace returns false, the
        // original bytes are written back over themselves, leaving the content as it was.
        for (const JournalEntry& entry : journal.entries) {
            if (!ReserveSpace(
                    fd, entry.offset, static_cast<std::int64_t>(entry.original.size()), name)) {
                WriteAt(fd, entry.original, entry.offset, name);
            }
        }
        // One reservation covers the appended bytes and the journal that follows them.
        ReserveSpace(fd, oldSize, newSize + journalSize - oldSize, name);
        WriteAt(fd, appended, oldSize, name);
        WriteAt(fd, journalBytes, newSize, name);
        SyncData(fd, name);
    } catch (const std::exception& error) {
        // Nothing in place has been written yet, so cutting the file back to oldSize undoes this
        // stage; if even that fails, needsReopen refuses later stores.
        std::string restoreError;
        try {
            Truncate(fd, oldSize, name);
        } catch (const std::exception& restore) {
            restoreError = restore.what();
            file_.needsReopen = true;
        }
        throw CommitError(error, restoreError);
    }

    try {
        for (const auto& [offset, bytes] : inPlace) {
            WriteAt(fd, bytes, offset, name);
        }
        SyncData(fd, name);
        // The journal lies just past the new end-of-file word, so truncating to newSize removes
        // it.
        Truncate(fd, newSize, name);
    } catch (const std::exception& error) {
        std::string restoreError;
        try {
            // In-place writes may have started, so the journal's originals are needed to put the
            // file back.
            RollBack(fd, journal, name);
        } catch (const std::exception& restore) {
            restoreError = restore.what();
            file_.needsReopen = true;
        }
        throw CommitError(error, restoreError);
    }
    file_.physicalSize = newSize;
    // The overlay is emptied and based on the new size so reads go straight to the file, and done_
    // keeps the destructor from restoring the old state.
    file_.overlay.Reset(newSize);
    done_ = true;
}

} // namespace hecdss::detail
