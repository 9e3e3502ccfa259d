#include "hecdss/dss_file.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <limits>
#include <map>
#include <set>
#include <span>

#include "hecdss/dss_error.hpp"
#include "hecdss/dss_pathname.hpp"
#include "hecdss/dss_values.hpp"
#include "hecdss/file_descriptor.hpp"

namespace hecdss {
namespace {

static_assert(std::endian::native == std::endian::little,
              "DSS files are little-endian and are read with plain copies");

// Word numbers of the file header.
enum HeaderWord : std::size_t {
    kIdentifier = 0,
    kHeaderSize = 1,
    kVersion = 2,
    kRecordCount = 3,
    kEofAddress = 5,
    kDeadSpace = 6,
    kMoveCount = 7,
    kCreationTime = 12,
    kLastWriteTime = 13,
    kLockAddress = 14,
    kMaxHash = 15,
    kHashesUsed = 16,
    kLongestChain = 17,
    kLongestChainHash = 18,
    kHashTableAddress = 19,
    kBinsPerBlock = 21,
    kBinsLeftInBlock = 22,
    kBinSize = 23,
    kFirstBinBlock = 24,
    kNextBin = 25,
    kBinsUsed = 26,
    kContinuationBins = 27,
    kCatalogSequence = 32,
    kCatalogSortStatus = 33,
    kAddedSinceSort = 34,
    kReclaimMinimum = 39,
    kReclaimTable = 42,
    kReclaimSegmentInUse = 43,
    kReclaimMaxSegments = 45,
    kReclaimEntriesPerSegment = 47,
    kReclaimSegmentSize = 48,
    kLongestPathname = 51,
    kLongestPartA = 52,
    kLargestInternalHeader = 58,
    kLargestCompressionHeader = 59,
    kLargestValues = 61,
    kWithInternalHeader = 64,
    kWithCompressionHeader = 65,
    kWithValues = 68,
    kLargestRecordData = 70,
    kLargestFloatRegularData = 71,
    kHashTestSwitch = 89,
    kLockArraySize = 90,
    kWriteLockArray = 91,
    kReadLockArray = 92,
    kProcessIdArray = 93,
    kEndOfHeader = 99,
};

// Word numbers of a record's info block.
enum InfoWord : std::size_t {
    kInfoFlagWord = 0,
    kStatus = 1,
    kPathLength = 2,
    kPathHash = 3,
    kTypeAndVersion = 4,
    kMovesAndFlag = 5,
    kInfoLastWrite = 6,
    kProgramName = 7,
    kFirstDate = 9,
    kLastDate = 10,
    kInfoCreation = 11,
    kInternalHeaderAddress = 13,
    kInternalHeaderLength = 14,
    kCompressionHeaderAddress = 15,
    kCompressionHeaderLength = 16,
    kUserHeaderAddress = 17,
    kUserHeaderLength = 18,
    kValuesAddress = 19,
    kValuesLength = 20,
    kSecondArrayAddress = 21,
    kSecondArrayLength = 22,
    kThirdArrayAddress = 23,
    kThirdArrayLength = 24,
    kAllocated = 25,
    kRepresented = 26,
    kLogical = 27,
};

// Word numbers of a bin entry.
enum EntryWord : std::size_t {
    kEntryHash = 0,
    kEntryStatus = 1,
    kEntryLength = 2,
    kEntryInfoAddress = 3,
    kEntryTypeAndCatalog = 4,
    kEntryLastWrite = 5,
    kEntryDays = 6,
    kEntryPathname = 7,
};

using Header = std::array<std::int64_t, 100>;
using Bytes = std::vector<std::byte>;

constexpr std::int64_t kHeaderWords = 100;
constexpr std::int64_t kEofFlag = -97532;
constexpr std::int64_t kEndOfHeaderFlag = -97531;
constexpr std::int64_t kInfoFlag = -97534;
constexpr std::int64_t kInfoWords = 30;
constexpr std::int64_t kEntryFixedWords = 7;
constexpr std::int32_t kRegularFloatType = 100;
constexpr std::int64_t kLiveStatus = 1;
constexpr std::int64_t kMovedStatus = 10;
constexpr std::int32_t kGranularitySeconds = 60;
constexpr std::int64_t kMinInternalHeaderInts = 18;
constexpr std::string_view kProgramNameText = "not specified";

// Limits on what words read from a file may say. Addresses stay below 2^56 words, so that byte
// offsets and sums of a few sizes never leave the int64 range.
constexpr std::int64_t kMaxEofAddress = std::int64_t{1} << 56;
constexpr std::int64_t kMaxCounter = std::int64_t{1} << 60;
constexpr std::int64_t kMaxEntryPathname = 800;
constexpr std::int64_t kMaxInfoPathname = 392;
constexpr std::int64_t kMaxInternalHeaderInts = 10000;
constexpr std::int64_t kMaxHashSlots = std::int64_t{1} << 24;

// Header words that stores add to; they must leave room for that.
constexpr std::array<HeaderWord, 11> kCounterWords = {kRecordCount,
                                                      kDeadSpace,
                                                      kMoveCount,
                                                      kHashesUsed,
                                                      kLongestChain,
                                                      kBinsUsed,
                                                      kContinuationBins,
                                                      kAddedSinceSort,
                                                      kWithInternalHeader,
                                                      kWithCompressionHeader,
                                                      kWithValues};

// Layout of a new file: header, lock words and arrays, hash table, reclaim table, bin block.
constexpr std::int64_t kNewLockAddress = 100;
constexpr std::int64_t kNewLockArraySize = 25;
constexpr std::int64_t kNewHashTable = kNewLockAddress + 3 + 3 * kNewLockArraySize; // 178

std::int64_t Pair(std::int32_t low, std::int32_t high) {
    return static_cast<std::int64_t>(
        (static_cast<std::uint64_t>(static_cast<std::uint32_t>(high)) << 32) |
        static_cast<std::uint32_t>(low));
}

std::int32_t Low(std::int64_t word) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(word)));
}

std::int32_t High(std::int64_t word) {
    return static_cast<std::int32_t>(
        static_cast<std::uint32_t>(static_cast<std::uint64_t>(word) >> 32));
}

std::int64_t CeilHalf(std::int64_t ints) {
    return (ints + 1) / 2;
}

std::int64_t TextWord(std::string_view text) {
    std::int64_t word = 0;
    std::memcpy(&word, text.data(), std::min<std::size_t>(text.size(), sizeof word));
    return word;
}

std::int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

void Raise(std::int64_t& word, std::int64_t value) {
    word = std::max(word, value);
}

void PutWord(Bytes& bytes, std::int64_t byteOffset, std::int64_t word) {
    std::memcpy(bytes.data() + byteOffset, &word, sizeof word);
}

void PutWords(Bytes& bytes, std::int64_t byteOffset, std::span<const std::int64_t> words) {
    if (words.empty()) {
        return;
    }
    std::memcpy(bytes.data() + byteOffset, words.data(), words.size_bytes());
}

void PutInts(Bytes& bytes, std::int64_t byteOffset, std::span<const std::int32_t> ints) {
    if (ints.empty()) {
        return;
    }
    std::memcpy(bytes.data() + byteOffset, ints.data(), ints.size_bytes());
}

// Appends a text string to an internal header as blanks-then-zero padded whole words.
void AppendHeaderString(std::vector<std::int32_t>& ints, std::string_view text) {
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
        position = (end / 8 + 1) * 8;
    }
    return strings;
}

// A pathname as it may appear in a message: bytes outside 32..126 shown as '?', cut short.
std::string PrintablePathname(std::string_view pathname) {
    std::string text;
    for (const char c : pathname.substr(0, std::min<std::size_t>(pathname.size(), 400))) {
        const auto byte = static_cast<unsigned char>(c);
        text += (byte < 32 || byte > 126) ? '?' : c;
    }
    return text;
}

std::string UpperPathname(std::string_view pathname) {
    std::string text(pathname);
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return text;
}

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

// One entry found in a bin.
struct CatalogEntry {
    std::string pathname;
    std::int64_t hash = 0;
    std::int64_t status = 0;
    std::int64_t infoAddress = 0;
};

// One bin as a walk of the bin blocks found it.
struct BinState {
    std::int64_t address = 0;
    std::int64_t link = 0;
    bool damaged = false;
    bool zeroTail = true;             // every word between the last entry and the link word is zero
    std::vector<std::size_t> entries; // indices into Catalog::entries
};

// Everything the bin blocks hold, and the damage met on the way.
struct Catalog {
    std::vector<std::int64_t> blocks;
    std::vector<BinState> bins; // every bin of every block, in file order
    std::vector<CatalogEntry> entries;
    std::vector<std::string> problems;
};

// What a record is read for: a rewrite in place must also not reach into other objects.
enum class Use { Read, Rewrite };

// A pathname's entry in its bin.
struct EntryRef {
    std::int64_t binAddress = 0;
    std::int64_t position = 0;
    std::int64_t infoAddress = 0;
    std::int64_t typeAndCatalog = 0;
};

// The address of one word of an entry.
std::int64_t EntryWordAddress(const EntryRef& entry, EntryWord word) {
    return entry.binAddress + entry.position + static_cast<std::int64_t>(word);
}

// The state of a table hash's chain of bins, for adding an entry.
struct Chain {
    std::int64_t firstBin = 0;
    std::int64_t lastBin = 0;
    std::int64_t freePosition = 0;
    std::int64_t entryCount = 0;
};

// An existing record of the float regular-interval kind.
struct ExistingRecord {
    EntryRef entry;
    std::vector<std::int64_t> info;
    std::vector<std::int32_t> internalHeader;
    std::int32_t firstSlot = 0;
    std::int32_t lastSlot = 0;
    std::int64_t sizeInts = 0; // internal, compression and user header plus allocated values
};

// What one block's record will hold after a store.
struct BlockPlan {
    std::string pathname;
    std::int32_t blockStart = 0;
    std::int32_t slotCount = 0;
    std::optional<ExistingRecord> existing;
    std::int32_t firstSlot = 0;
    std::vector<float> values;
    bool yearDatesQuirk = false; // leap-year century blocks date their slots on 30 December
};

// The areas of a record as they will be written.
struct RecordContent {
    std::vector<std::int32_t> internalHeader;
    PackedValues packed;
    std::int64_t valuesInts = 0; // kept values padded to an even count
    DssTime firstDate;
    DssTime lastDate;
    std::int32_t represented = 0;
};

} // namespace

struct DssFile::Impl {
    std::string name;
    FileDescriptor fd;
    OpenMode mode = OpenMode::ReadWrite;
    Header header{};
    std::int64_t physicalSize = 0;

    // Damage the walk of the catalog found at open; a file open for writing has none.
    std::vector<std::string> catalogProblems;
    // The bin blocks, in chain order, and the first address after the file's fixed areas.
    std::vector<std::int64_t> binBlocks;
    std::int64_t recordArea = 0;
    // Where the records and bin blocks start: a record is rewritten in place only when its
    // footprint ends before the next of them.
    std::set<std::int64_t> objectStarts;

    // Bytes a store overwrote inside the file's old extent, to put back when it fails part way.
    struct Undo {
        std::int64_t offset = 0;
        Bytes bytes;
    };
    std::vector<Undo> undo;
    std::int64_t undoSize = -1; // the extent to return to; -1 while no store is under way

    // Why the latest store was refused, when a record or the catalog was at fault.
    std::string lastProblem;

    std::int64_t BinSize() const { return header[kBinSize]; }
    std::int64_t BinsPerBlock() const { return header[kBinsPerBlock]; }
    std::int64_t BlockWords() const { return BinsPerBlock() * BinSize() + 1; }
    std::int64_t EofAddress() const { return header[kEofAddress]; }

    DssError Damaged(const std::string& what) const {
        return {DssErrorKind::Corrupt, name + ": " + what};
    }

    std::vector<std::int64_t> ReadWords(std::int64_t address, std::int64_t count) const {
        // Both bounds are checked on their own first, so that the sum cannot overflow.
        if (address < 0 || count < 0 || address > EofAddress() + 1 ||
            count > EofAddress() + 1 - address) {
            throw Damaged("the words " + std::to_string(address) + " (" + std::to_string(count) +
                          " of them) lie outside the file");
        }
        std::vector<std::int64_t> words(static_cast<std::size_t>(count));
        ReadAt(fd, std::as_writable_bytes(std::span(words)), address * 8, name);
        return words;
    }

    std::int64_t ReadWord(std::int64_t address) const { return ReadWords(address, 1).front(); }

    std::vector<std::int32_t> ReadInts(std::int64_t address, std::int64_t count) const {
        if (count == 0) {
            return {};
        }
        if (count < 0 || count > 2 * (EofAddress() + 1)) {
            throw Damaged("an area of " + std::to_string(count) + " ints cannot fit in the file");
        }
        const std::vector<std::int64_t> words = ReadWords(address, CeilHalf(count));
        std::vector<std::int32_t> ints(static_cast<std::size_t>(count));
        std::memcpy(ints.data(), words.data(), ints.size() * 4);
        return ints;
    }

    // Every write of a store goes through here, so that a store that fails part way can put
    // back what it changed.
    void WriteBytes(std::int64_t byteOffset, std::span<const std::byte> bytes) {
        if (undoSize >= 0) {
            const std::int64_t end =
                std::min(byteOffset + static_cast<std::int64_t>(bytes.size()), undoSize);
            if (byteOffset < end) {
                Undo saved{byteOffset, Bytes(static_cast<std::size_t>(end - byteOffset))};
                ReadAt(fd, saved.bytes, byteOffset, name);
                undo.push_back(std::move(saved));
            }
        }
        WriteAt(fd, bytes, byteOffset, name);
    }

    void WriteWords(std::int64_t address, std::span<const std::int64_t> words) {
        WriteBytes(address * 8, std::as_bytes(words));
    }

    void WriteHeader(const Header& newHeader) {
        WriteWords(0, newHeader);
        header = newHeader;
    }

    void RequireWritable() const {
        if (mode != OpenMode::ReadWrite) {
            throw DssError(DssErrorKind::Io, name + " is open for reading only");
        }
    }

    // Runs the writes of one store so that it completes or leaves the file as it was up to its
    // end-of-file word: after a failure the overwritten bytes are put back and the file is cut
    // back to its old length.
    template <class Write> void Atomically(Write write) {
        const Header savedHeader = header;
        const std::vector<std::int64_t> savedBlocks = binBlocks;
        const std::set<std::int64_t> savedStarts = objectStarts;
        undoSize = std::min(physicalSize, (EofAddress() + 1) * 8);
        undo.clear();
        try {
            write();
        } catch (...) {
            std::string restoreError;
            try {
                std::for_each(undo.rbegin(), undo.rend(), [&](const Undo& saved) {
                    WriteAt(fd, saved.bytes, saved.offset, name);
                });
                Truncate(fd, undoSize, name);
                physicalSize = undoSize;
            } catch (const std::exception& error) {
                restoreError = error.what();
            }
            header = savedHeader;
            binBlocks = savedBlocks;
            objectStarts = savedStarts;
            undo.clear();
            undoSize = -1;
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
        undo.clear();
        undoSize = -1;
    }

    bool IsBinAddress(std::int64_t address) const {
        for (const std::int64_t block : binBlocks) {
            if (address >= block && address < block + BlockWords() - 1) {
                return (address - block) % BinSize() == 0;
            }
        }
        return false;
    }

    // The words an entry at `position` of a bin takes; 0 when the entry does not fit its bin or
    // its pathname length words disagree.
    static std::int64_t EntryWords(std::span<const std::int64_t> bin, std::int64_t position) {
        const auto binSize = static_cast<std::int64_t>(bin.size());
        if (position + kEntryFixedWords >= binSize - 1) {
            return 0;
        }
        const std::int64_t lengthWord = bin[static_cast<std::size_t>(position + kEntryLength)];
        const std::int64_t length = Low(lengthWord);
        const std::int64_t pathWords = High(lengthWord);
        if (length < 1 || length > kMaxEntryPathname || pathWords != (length + 7) / 8 ||
            position + kEntryFixedWords + pathWords > binSize - 1) {
            return 0;
        }
        return kEntryFixedWords + pathWords;
    }

    // Calls visit(position) for each entry of a bin; returns the first free position.
    template <class Visit>
    std::int64_t
    WalkBin(std::span<const std::int64_t> bin, std::int64_t binAddress, Visit visit) const {
        const std::int64_t binSize = BinSize();
        std::int64_t position = 0;
        while (position < binSize - 2 && bin[static_cast<std::size_t>(position)] != 0) {
            const std::int64_t entryWords = EntryWords(bin, position);
            if (entryWords == 0) {
                throw Damaged("the pathname bin at " + std::to_string(binAddress) +
                              " is damaged (entry at word " + std::to_string(position) + ")");
            }
            visit(position);
            position += entryWords;
        }
        return position;
    }

    static std::string EntryPathname(std::span<const std::int64_t> bin, std::int64_t position) {
        const auto length =
            static_cast<std::size_t>(Low(bin[static_cast<std::size_t>(position + kEntryLength)]));
        std::string pathname(length, '\0');
        std::memcpy(pathname.data(), bin.data() + position + kEntryPathname, length);
        return pathname;
    }

    // The first bin of a table hash's chain, or 0.
    std::int64_t ChainStart(std::int64_t tableHash) const {
        const std::int64_t bin = ReadWord(header[kHashTableAddress] + tableHash);
        if (bin != 0 && !IsBinAddress(bin)) {
            throw Damaged("hash table slot " + std::to_string(tableHash) + " points to " +
                          std::to_string(bin) + ", which is not a pathname bin");
        }
        return bin;
    }

    // Follows a bin's link, refusing links that lead outside the bins or round in a circle.
    std::int64_t NextBin(const std::vector<std::int64_t>& bin,
                         std::int64_t binAddress,
                         std::int64_t& steps) const {
        const std::int64_t next = bin.back();
        if (next != 0 && !IsBinAddress(next)) {
            throw Damaged("the pathname bin at " + std::to_string(binAddress) + " links to " +
                          std::to_string(next) + ", which is not a pathname bin");
        }
        if (++steps > static_cast<std::int64_t>(binBlocks.size()) * BinsPerBlock()) {
            throw Damaged("the pathname bins link in a circle");
        }
        return next;
    }

    std::optional<EntryRef> FindEntry(std::string_view pathname) const {
        const std::int64_t hash = PathnameHash(pathname);
        std::int64_t bin = ChainStart(TableHash(pathname, header[kMaxHash]));
        std::int64_t steps = 0;
        while (bin != 0) {
            const std::vector<std::int64_t> words = ReadWords(bin, BinSize());
            std::optional<EntryRef> found;
            WalkBin(words, bin, [&](std::int64_t position) {
                const auto at = [&](std::size_t word) {
                    return words[static_cast<std::size_t>(position) + word];
                };
                const std::int64_t status = at(kEntryStatus);
                if (!found && at(kEntryHash) == hash && (status == 1 || status == 0) &&
                    Low(at(kEntryLength)) == static_cast<std::int32_t>(pathname.size()) &&
                    SamePathname(EntryPathname(words, position), pathname)) {
                    found =
                        EntryRef{bin, position, at(kEntryInfoAddress), at(kEntryTypeAndCatalog)};
                }
            });
            if (found) {
                return found;
            }
            bin = NextBin(words, bin, steps);
        }
        return std::nullopt;
    }

    Chain ChainFor(std::int64_t tableHash) const {
        Chain chain;
        chain.firstBin = ChainStart(tableHash);
        std::int64_t bin = chain.firstBin;
        std::int64_t steps = 0;
        while (bin != 0) {
            const std::vector<std::int64_t> words = ReadWords(bin, BinSize());
            const std::int64_t free =
                WalkBin(words, bin, [&](std::int64_t /*position*/) { ++chain.entryCount; });
            const std::int64_t next = NextBin(words, bin, steps);
            if (next == 0) {
                chain.lastBin = bin;
                chain.freePosition = free;
            }
            bin = next;
        }
        return chain;
    }

    // Walks every bin of every bin block. Damage is noted, and the walk goes on with what can
    // still be read: the next bin after a damaged one, nothing after a damaged block link.
    Catalog WalkCatalog() const {
        Catalog catalog;
        const std::int64_t binSize = BinSize();
        const std::int64_t blockWords = BlockWords();
        std::int64_t block = header[kFirstBinBlock];
        std::int64_t linkAddress = kFirstBinBlock;
        while (block != 0) {
            if (block < header[kFirstBinBlock] || block > EofAddress() - blockWords) {
                catalog.problems.push_back("the bin block link at " + std::to_string(linkAddress) +
                                           " points outside the file (" + std::to_string(block) +
                                           ")");
                break;
            }
            const bool overlaps =
                std::any_of(catalog.blocks.begin(), catalog.blocks.end(), [&](std::int64_t other) {
                    return block < other + blockWords && other < block + blockWords;
                });
            if (overlaps) {
                catalog.problems.push_back("the bin block link at " + std::to_string(linkAddress) +
                                           " leads back into the bin blocks");
                break;
            }
            const std::vector<std::int64_t> words = ReadWords(block, blockWords);
            for (std::int64_t b = 0; b < BinsPerBlock(); ++b) {
                ScanBin(std::span(words).subspan(static_cast<std::size_t>(b * binSize),
                                                 static_cast<std::size_t>(binSize)),
                        block + b * binSize,
                        catalog);
            }
            catalog.blocks.push_back(block);
            linkAddress = block + blockWords - 1;
            block = words.back();
        }
        return catalog;
    }

    static void
    ScanBin(std::span<const std::int64_t> words, std::int64_t address, Catalog& catalog) {
        const auto binSize = static_cast<std::int64_t>(words.size());
        BinState bin;
        bin.address = address;
        bin.link = words.back();
        std::int64_t position = 0;
        while (position < binSize - 2 && words[static_cast<std::size_t>(position)] != 0) {
            const std::int64_t entryWords = EntryWords(words, position);
            if (entryWords == 0) {
                catalog.problems.push_back("the pathname bin at " + std::to_string(address) +
                                           " is damaged (entry at word " +
                                           std::to_string(position) + ")");
                bin.damaged = true;
                break;
            }
            const auto at = [&](std::int64_t word) {
                return words[static_cast<std::size_t>(position + word)];
            };
            bin.entries.push_back(catalog.entries.size());
            catalog.entries.push_back({EntryPathname(words, position),
                                       at(kEntryHash),
                                       at(kEntryStatus),
                                       at(kEntryInfoAddress)});
            position += entryWords;
        }
        bin.zeroTail = bin.damaged || std::all_of(words.begin() + position,
                                                  words.end() - 1,
                                                  [](auto word) { return word == 0; });
        catalog.bins.push_back(std::move(bin));
    }

    std::vector<std::string> AllPathnames() const {
        std::vector<std::string> pathnames;
        for (const CatalogEntry& entry : WalkCatalog().entries) {
            if (entry.status == kLiveStatus) {
                pathnames.push_back(entry.pathname);
            }
        }
        return pathnames;
    }

    // Notes where records and bin blocks start, for the footprint check of in-place rewrites.
    void MapObjects(const Catalog& catalog) {
        binBlocks = catalog.blocks;
        objectStarts.clear();
        objectStarts.insert(binBlocks.begin(), binBlocks.end());
        for (const CatalogEntry& entry : catalog.entries) {
            if (entry.infoAddress >= recordArea && entry.infoAddress < EofAddress()) {
                objectStarts.insert(entry.infoAddress);
            }
        }
    }

    // Why the records' space cannot be relied on: a record that reaches past the end of the
    // file (the space a store appends would become part of it) or into another record or a bin
    // block (a rewrite of one would change the other). Empty when every record keeps to its own.
    std::string RecordSpaceProblem(const Catalog& catalog) const {
        struct Extent {
            std::int64_t start;
            std::int64_t end;
            std::string what;
        };
        std::vector<Extent> extents;
        for (const std::int64_t block : catalog.blocks) {
            extents.push_back({block, block + BlockWords(), "a bin block"});
        }
        for (const CatalogEntry& entry : catalog.entries) {
            if (entry.status != kLiveStatus && entry.status != 0) {
                continue;
            }
            const std::string what = "the record " + PrintablePathname(entry.pathname);
            if (entry.infoAddress < recordArea || entry.infoAddress >= EofAddress()) {
                return what + " lies outside the records (at " + std::to_string(entry.infoAddress) +
                       ")";
            }
            if (entry.infoAddress > EofAddress() - kInfoWords) {
                return what + " reaches past the end of the file";
            }
            const std::int64_t end = ExamineInfo(entry.infoAddress, entry.pathname).end;
            if (end > EofAddress()) {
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

    // Why a store could not rely on the catalog and the allocation words; empty when it can.
    std::string WriteProblem(const Catalog& catalog) const {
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
        const std::int64_t binSize = BinSize();
        const std::int64_t lastLink = catalog.blocks.back() + BlockWords() - 1;
        const std::int64_t binsLeft = header[kBinsLeftInBlock];
        if (binsLeft < 0 || binsLeft > BinsPerBlock() ||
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
            ReadWords(header[kHashTableAddress], header[kMaxHash]);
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

    // Examines the info block of a live entry; the caller has checked that the fixed part of
    // the block lies inside the file.
    InfoBlock ExamineInfo(std::int64_t infoAddress, std::string_view pathname) const {
        InfoBlock result;
        const auto length = static_cast<std::int64_t>(pathname.size());
        result.end = infoAddress + kInfoWords + (length + 7) / 8;
        const std::vector<std::int64_t> fixed = ReadWords(infoAddress, kInfoWords);
        if (fixed[kInfoFlagWord] != kInfoFlag || fixed[kPathHash] != PathnameHash(pathname) ||
            fixed[kPathLength] != length || length < 1 || length > kMaxInfoPathname ||
            (fixed[kStatus] != kLiveStatus && fixed[kStatus] != 0) || result.end > EofAddress()) {
            result.why =
                "its info block at " + std::to_string(infoAddress) + " does not match its entry";
            return result;
        }
        result.info = ReadWords(infoAddress, result.end - infoAddress);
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
        if (headerInts % 2 != 0 || info[kInternalHeaderAddress] != headerAddress ||
            bitmapInts < 0 || bitmapInts > kMaxEofAddress || allocated < 0 ||
            allocated > kMaxEofAddress || valuesInts < 0 || valuesInts > allocated ||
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

    // The end of every area an info block names, for records of kinds this library does not
    // read: other programs read them, so their words are not to be written over.
    static std::int64_t ReachOfAreas(const std::vector<std::int64_t>& info,
                                     std::int64_t infoAddress) {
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

    // Reads and checks a record that a store merges into or a reader reads: every word that
    // locates or sizes something is checked against the file and the block before it is used.
    // Throws Unsupported for records of other kinds and Corrupt for damaged ones.
    ExistingRecord ReadExisting(const EntryRef& entry,
                                std::string_view pathname,
                                const Interval& interval,
                                std::int32_t slotsInBlock,
                                Use use) const {
        const std::string record = "record " + PrintablePathname(pathname);
        const auto damaged = [&](const std::string& why) {
            return Damaged(record + " is damaged: " + why);
        };
        const auto refuse = [&](const std::string& why) {
            return DssError(DssErrorKind::Unsupported, name + ": " + record + " " + why);
        };
        const std::int64_t infoAddress = entry.infoAddress;
        if (infoAddress < recordArea || infoAddress > EofAddress() - kInfoWords) {
            throw damaged("its entry points to " + std::to_string(infoAddress) +
                          ", outside the records");
        }
        InfoBlock examined = ExamineInfo(infoAddress, pathname);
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
        if (footprintEnd > EofAddress()) {
            throw damaged("its areas run past the end of the file");
        }
        if (use == Use::Rewrite) {
            const auto next = objectStarts.upper_bound(infoAddress);
            if (next != objectStarts.end() && *next < footprintEnd) {
                throw damaged("its areas overlap another record or a bin block");
            }
        }
        result.internalHeader = ReadInts(headerAddress, headerInts);
        const auto& ih = result.internalHeader;
        const bool plain =
            ih[3] == 0 && ih[7] == 1 && ih[8] == 1 &&
            std::all_of(ih.begin() + 10, ih.begin() + 17, [](std::int32_t v) { return v == 0; });
        if (!plain || ih[9] < 0 || ih[9] > 2) {
            throw refuse("holds profiles, quality flags, notes or an unknown compression");
        }
        if (ih[2] < 0 || ih[2] > MaxOffsetSeconds(interval)) {
            throw damaged("its time offset " + std::to_string(ih[2]) +
                          " is longer than its interval");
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
        const bool valuesFit = compression == Compression::None
                                   ? valuesInts >= count
                                   : valuesInts >= 1 && (compression != Compression::Repeats ||
                                                         bitmapInts * 32 >= count);
        if (!valuesFit) {
            throw damaged("its values area is too short for its stored slots");
        }
        return result;
    }

    std::vector<float> ExpandValues(const ExistingRecord& record, std::string_view pathname) const {
        const auto& info = record.info;
        const std::vector<std::int32_t> bitmap =
            ReadInts(info[kCompressionHeaderAddress], info[kCompressionHeaderLength]);
        const std::vector<std::int32_t> area = ReadInts(info[kValuesAddress], info[kValuesLength]);
        const std::size_t count = static_cast<std::size_t>(record.lastSlot) -
                                  static_cast<std::size_t>(record.firstSlot) + 1;
        auto values =
            UnpackValues(static_cast<Compression>(record.internalHeader[9]), count, bitmap, area);
        if (!values) {
            throw Damaged("record " + PrintablePathname(pathname) +
                          " is damaged: it holds fewer values than its header says");
        }
        return std::move(*values);
    }

    RecordSeries ReadSeriesRecord(const EntryRef& entry, std::string_view pathname) const {
        const auto parts = SplitPathname(pathname);
        const Interval* interval = parts ? FindInterval((*parts)[4]) : nullptr;
        const auto blockStart = parts ? ParseDate((*parts)[3]) : std::nullopt;
        if (interval == nullptr || !blockStart) {
            throw DssError(DssErrorKind::Unsupported,
                           name + ": record " + PrintablePathname(pathname) +
                               " has no regular interval or block date in its pathname");
        }
        const std::int32_t slotsInBlock = SlotsInBlock(*interval, *blockStart);
        const ExistingRecord record =
            ReadExisting(entry, pathname, *interval, slotsInBlock, Use::Read);
        RecordSeries series;
        series.pathname.assign(reinterpret_cast<const char*>(record.info.data() + kInfoWords),
                               static_cast<std::size_t>(record.info[kPathLength]));
        const auto& ih = record.internalHeader;
        series.version = High(record.info[kTypeAndVersion]);
        series.firstSlot = record.firstSlot;
        series.lastSlot = record.lastSlot;
        series.slotsInBlock = slotsInBlock;
        series.offsetSeconds = ih[2];
        series.compression = ih[9];
        const auto strings = HeaderStrings(ih);
        series.units = strings[0];
        series.type = strings[1];
        series.timeZone = strings[2];
        series.values = ExpandValues(record, pathname);
        for (std::int32_t slot = record.firstSlot; slot <= record.lastSlot; ++slot) {
            series.times.push_back(ValueTime(
                *interval, StandardTimeOfSlot(*interval, *blockStart, slot), series.offsetSeconds));
        }
        return series;
    }

    // Decides what a block's record holds after the store; see StoreRegularSeries.
    void PlanContent(BlockPlan& plan,
                     const Interval& interval,
                     std::span<const float> given,
                     std::int32_t startSlot,
                     bool covered) const {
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
        if (covered || sameRange) {
            // The new values replace the whole stored range; the old ones need not be read.
            plan.firstSlot = trimmedFirst;
            plan.values.assign(given.begin() + static_cast<std::ptrdiff_t>(first),
                               given.begin() + static_cast<std::ptrdiff_t>(last) + 1);
            return;
        }
        std::vector<float> block(static_cast<std::size_t>(plan.slotCount), kMissingValue);
        if (plan.existing) {
            if (plan.existing->lastSlot >= plan.slotCount) {
                throw DssError(DssErrorKind::Unsupported,
                               name + ": record " + plan.pathname +
                                   " holds more values than its block has slots");
            }
            const std::vector<float> old = ExpandValues(*plan.existing, plan.pathname);
            std::copy(old.begin(), old.end(), block.begin() + plan.existing->firstSlot);
        }
        std::copy(given.begin(), given.end(), block.begin() + startSlot);
        const auto valid = [](float v) { return !IsMissing(v); };
        const auto begin = std::find_if(block.begin(), block.end(), valid);
        std::size_t firstSlot = 0;
        std::size_t lastSlot = 0;
        if (begin != block.end()) {
            firstSlot = static_cast<std::size_t>(begin - block.begin());
            lastSlot = static_cast<std::size_t>(
                std::find_if(block.rbegin(), block.rend(), valid).base() - block.begin() - 1);
        }
        plan.firstSlot = static_cast<std::int32_t>(firstSlot);
        plan.values.assign(block.begin() + static_cast<std::ptrdiff_t>(firstSlot),
                           block.begin() + static_cast<std::ptrdiff_t>(lastSlot) + 1);
        plan.yearDatesQuirk =
            IsYearly(interval) && IsLeapYear(DateFromJulian(plan.blockStart).year);
    }

    static RecordContent BuildContent(const BlockPlan& plan,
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
        content.valuesInts = static_cast<std::int64_t>(content.packed.kept.size() + 1) / 2 * 2;
        content.firstDate = StandardTimeOfSlot(interval, plan.blockStart, plan.firstSlot);
        content.lastDate = StandardTimeOfSlot(interval, plan.blockStart, lastSlot);
        if (plan.yearDatesQuirk) {
            --content.firstDate.julian;
            --content.lastDate.julian;
        }
        return content;
    }

    static std::int32_t TextWordInt(std::string_view text) {
        std::int32_t value = 0;
        std::memcpy(&value, text.data(), std::min<std::size_t>(text.size(), sizeof value));
        return value;
    }

    static std::int64_t HeaderInts(const RecordContent& content) {
        return static_cast<std::int64_t>(content.internalHeader.size());
    }

    static std::int64_t BitmapInts(const RecordContent& content) {
        return static_cast<std::int64_t>(content.packed.bitmap.size());
    }

    // The info block of a record whose internal header starts at headerAddress.
    static std::vector<std::int64_t> MakeInfo(const std::string& pathname,
                                              const RecordContent& content,
                                              const BlockPlan& plan,
                                              std::int64_t headerAddress,
                                              std::int64_t allocated,
                                              std::int32_t version,
                                              std::int64_t movesAndFlag,
                                              std::int64_t lastWrite,
                                              std::int64_t created) {
        const auto length = static_cast<std::int64_t>(pathname.size());
        std::vector<std::int64_t> info(static_cast<std::size_t>(kInfoWords + (length + 7) / 8));
        info[kInfoFlagWord] = kInfoFlag;
        info[kStatus] = kLiveStatus;
        info[kPathLength] = length;
        info[kPathHash] = PathnameHash(pathname);
        info[kTypeAndVersion] = Pair(kRegularFloatType, version);
        info[kMovesAndFlag] = movesAndFlag;
        info[kInfoLastWrite] = lastWrite;
        std::memcpy(&info[kProgramName], kProgramNameText.data(), kProgramNameText.size());
        info[kFirstDate] = Pair(content.firstDate.julian, content.firstDate.seconds);
        info[kLastDate] = Pair(content.lastDate.julian, content.lastDate.seconds);
        info[kInfoCreation] = created;
        info[kInternalHeaderAddress] = headerAddress;
        info[kInternalHeaderLength] = HeaderInts(content);
        info[kCompressionHeaderAddress] = headerAddress + HeaderInts(content) / 2;
        info[kCompressionHeaderLength] = BitmapInts(content);
        info[kUserHeaderAddress] = info[kCompressionHeaderAddress] + CeilHalf(BitmapInts(content));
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

    // Places the info block and the areas of a record into bytes that start at `base` words.
    static void PutRecord(Bytes& bytes,
                          std::int64_t base,
                          const std::vector<std::int64_t>& info,
                          std::int64_t infoAddress,
                          const RecordContent& content) {
        PutWords(bytes, (infoAddress - base) * 8, info);
        PutInts(bytes, (info[kInternalHeaderAddress] - base) * 8, content.internalHeader);
        PutInts(bytes, (info[kCompressionHeaderAddress] - base) * 8, content.packed.bitmap);
        std::vector<std::int32_t> values = content.packed.kept;
        values.resize(static_cast<std::size_t>(content.valuesInts), 0);
        PutInts(bytes, (info[kValuesAddress] - base) * 8, values);
    }

    static void RaiseSizes(Header& h, const RecordContent& content) {
        Raise(h[kLargestInternalHeader], HeaderInts(content));
        Raise(h[kLargestCompressionHeader], BitmapInts(content));
        Raise(h[kLargestValues], content.valuesInts);
        const std::int64_t dataWords =
            HeaderInts(content) / 2 + CeilHalf(BitmapInts(content)) + content.valuesInts / 2;
        Raise(h[kLargestRecordData], dataWords);
        Raise(h[kLargestFloatRegularData], dataWords);
    }

    // Drops bytes after the end-of-file word, left by a store that was killed part way.
    void DropStaleTail() {
        const std::int64_t expected = (EofAddress() + 1) * 8;
        if (physicalSize > expected) {
            Truncate(fd, expected, name);
            physicalSize = expected;
        }
    }

    // Writes a new area at the end of the file so that the file stays valid at every step:
    // everything but the area's first word (which still holds the old end-of-file flag), then
    // header word 5, then the first word. The new end-of-file flag is the area's last word.
    void AppendArea(const Bytes& area, std::int64_t newEofAddress) {
        if (newEofAddress > kMaxEofAddress) {
            throw DssError(DssErrorKind::Io, name + " cannot grow any further");
        }
        DropStaleTail();
        const std::int64_t start = EofAddress();
        WriteBytes(start * 8 + 8, std::span(area).subspan(8));
        WriteWords(kEofAddress, std::array{newEofAddress});
        header[kEofAddress] = newEofAddress;
        WriteBytes(start * 8, std::span(area).first(8));
        physicalSize = (newEofAddress + 1) * 8;
    }

    void WriteNewRecord(const BlockPlan& plan, const RecordContent& content, std::int64_t now) {
        const std::string& pathname = plan.pathname;
        const auto length = static_cast<std::int64_t>(pathname.size());
        const std::int64_t pathWords = (length + 7) / 8;
        const std::int64_t entryWords = kEntryFixedWords + pathWords;
        const std::int64_t binSize = BinSize();
        const std::int64_t tableHash = TableHash(pathname, header[kMaxHash]);
        Header h = header;
        h[kLastWriteTime] = now;

        const Chain chain = ChainFor(tableHash);
        const std::int64_t areaStart = h[kEofAddress];
        std::int64_t next = areaStart;
        std::int64_t entryBin = chain.lastBin;
        std::int64_t entryPosition = chain.freePosition;
        std::int64_t newBlock = 0;
        std::int64_t blockLinkAddress = 0;
        std::int64_t binLinkAddress = 0;
        if (chain.firstBin == 0 || chain.freePosition + entryWords + 1 >= binSize) {
            ++h[kBinsUsed];
            if (h[kBinsLeftInBlock] > 0) {
                entryBin = h[kNextBin];
                h[kNextBin] += binSize;
                --h[kBinsLeftInBlock];
            } else {
                newBlock = next;
                blockLinkAddress = h[kNextBin];
                next += h[kBinsPerBlock] * binSize + 1;
                entryBin = newBlock;
                h[kBinsLeftInBlock] = h[kBinsPerBlock] - 1;
                h[kNextBin] = newBlock + binSize;
            }
            entryPosition = 0;
            if (chain.firstBin == 0) {
                binLinkAddress = h[kHashTableAddress] + tableHash;
                ++h[kHashesUsed];
            } else {
                binLinkAddress = chain.lastBin + binSize - 1;
                ++h[kContinuationBins];
            }
        }
        if (chain.entryCount + 1 > h[kLongestChain]) {
            h[kLongestChain] = chain.entryCount + 1;
            h[kLongestChainHash] = tableHash;
        }

        const std::int64_t recordAddress = next;
        const std::int64_t headerAddress = recordAddress + kInfoWords + pathWords;
        const std::vector<std::int64_t> info = MakeInfo(
            pathname, content, plan, headerAddress, content.valuesInts, 1, Pair(0, 0), now, now);
        const std::int64_t recordWords = kInfoWords + pathWords + HeaderInts(content) / 2 +
                                         CeilHalf(BitmapInts(content)) + content.valuesInts / 2;
        const std::int64_t eofAddress = recordAddress + recordWords;

        std::vector<std::int64_t> entry(static_cast<std::size_t>(entryWords));
        entry[kEntryHash] = PathnameHash(pathname);
        entry[kEntryStatus] = kLiveStatus;
        entry[kEntryLength] =
            Pair(static_cast<std::int32_t>(length), static_cast<std::int32_t>(pathWords));
        entry[kEntryInfoAddress] = recordAddress;
        entry[kEntryTypeAndCatalog] =
            Pair(kRegularFloatType, static_cast<std::int32_t>(h[kCatalogSequence]));
        entry[kEntryLastWrite] = now;
        entry[kEntryDays] = Pair(content.firstDate.julian, content.lastDate.julian);
        std::memcpy(&entry[kEntryPathname], pathname.data(), pathname.size());

        Bytes area(static_cast<std::size_t>((eofAddress - areaStart + 1) * 8));
        if (newBlock != 0) {
            PutWords(area, (newBlock - areaStart) * 8, entry);
        }
        PutRecord(area, areaStart, info, recordAddress, content);
        PutWord(area, (eofAddress - areaStart) * 8, kEofFlag);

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
        Raise(h[kLongestPathname], length);
        const auto parts = SplitPathname(pathname);
        for (std::size_t p = 0; p < 6; ++p) {
            Raise(h[kLongestPartA + p], static_cast<std::int64_t>((*parts)[p].size()));
        }
        RaiseSizes(h, content);
        h[kEofAddress] = eofAddress;

        // The record becomes reachable only through the entry and link written after it.
        AppendArea(area, eofAddress);
        objectStarts.insert(recordAddress);
        if (newBlock != 0) {
            binBlocks.push_back(newBlock);
            objectStarts.insert(newBlock);
        }
        if (newBlock != 0) {
            WriteWords(blockLinkAddress, std::array{newBlock});
        } else {
            WriteWords(entryBin + entryPosition, entry);
        }
        if (binLinkAddress != 0) {
            WriteWords(binLinkAddress, std::array{entryBin});
        }
        WriteHeader(h);
    }

    void RewriteInPlace(const BlockPlan& plan,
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
        ReadAt(fd, footprint, infoAddress * 8, name);
        PutRecord(footprint, infoAddress, info, infoAddress, content);
        WriteBytes(infoAddress * 8, footprint);

        WriteWords(EntryWordAddress(old.entry, kEntryLastWrite),
                   std::array{now, Pair(content.firstDate.julian, content.lastDate.julian)});
        Header h = header;
        h[kLastWriteTime] = now;
        RaiseSizes(h, content);
        if (old.info[kCompressionHeaderLength] == 0 && BitmapInts(content) > 0) {
            ++h[kWithCompressionHeader];
        }
        WriteHeader(h);
    }

    // Allocated values length of a moved record: a quarter, half, the whole block, then 10 %
    // more, depending on how often it has moved, so a growing record moves rarely.
    static std::int64_t
    GrownAllocation(std::int64_t valuesInts, std::int64_t slots, std::int64_t moves) {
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

    void MoveRecord(const BlockPlan& plan, const RecordContent& content, std::int64_t now) {
        const ExistingRecord& old = *plan.existing;
        const std::string& pathname = plan.pathname;
        const std::int64_t pathWords = (static_cast<std::int64_t>(pathname.size()) + 7) / 8;
        const std::int32_t moves = Low(old.info[kMovesAndFlag]) + 1;
        const std::int64_t allocated = GrownAllocation(content.valuesInts, plan.slotCount, moves);

        const std::int64_t recordAddress = EofAddress();
        const std::int64_t headerAddress = recordAddress + kInfoWords + pathWords;
        const std::vector<std::int64_t> info = MakeInfo(pathname,
                                                        content,
                                                        plan,
                                                        headerAddress,
                                                        allocated,
                                                        High(old.info[kTypeAndVersion]) + 1,
                                                        Pair(moves, High(old.info[kMovesAndFlag])),
                                                        now,
                                                        old.info[kInfoCreation]);
        const std::int64_t recordWords = kInfoWords + pathWords + HeaderInts(content) / 2 +
                                         CeilHalf(BitmapInts(content)) + CeilHalf(allocated);
        const std::int64_t eofAddress = recordAddress + recordWords;
        Bytes area(static_cast<std::size_t>((recordWords + 1) * 8));
        PutRecord(area, recordAddress, info, recordAddress, content);
        PutWord(area, recordWords * 8, kEofFlag);

        Header h = header;
        h[kDeadSpace] += old.sizeInts + static_cast<std::int64_t>(old.info.size());
        ++h[kMoveCount];
        h[kLastWriteTime] = now;
        RaiseSizes(h, content);
        if (old.info[kCompressionHeaderLength] == 0 && BitmapInts(content) > 0) {
            ++h[kWithCompressionHeader];
        }
        h[kEofAddress] = eofAddress;

        AppendArea(area, eofAddress);
        objectStarts.insert(recordAddress);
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

    void WriteBlock(const BlockPlan& plan,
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
        const std::int64_t newSizeInts =
            HeaderInts(content) + BitmapInts(content) + content.valuesInts;
        if (newSizeInts <= plan.existing->sizeInts) {
            RewriteInPlace(plan, content, newSizeInts, now);
        } else {
            MoveRecord(plan, content, now);
        }
    }
};

namespace {

// The header of a new, empty file with the given table sizes; the areas follow each other in
// the order of the standard layout.
Header NewFileHeader(std::int64_t now, const NewFileLayout& layout) {
    const std::int64_t reclaimTable = kNewHashTable + layout.maxHash;
    const std::int64_t firstBinBlock = reclaimTable + layout.reclaimWords;
    Header h{};
    h[kIdentifier] = TextWord("ZDSS");
    h[kHeaderSize] = kHeaderWords;
    h[kVersion] = TextWord("7-JA");
    h[kEofAddress] = firstBinBlock + layout.binsPerBlock * layout.binSize + 1;
    h[kCreationTime] = now;
    h[kLastWriteTime] = now;
    h[kLockAddress] = kNewLockAddress;
    h[kMaxHash] = layout.maxHash;
    h[kHashTableAddress] = kNewHashTable;
    h[kBinsPerBlock] = layout.binsPerBlock;
    h[kBinsLeftInBlock] = layout.binsPerBlock;
    h[kBinSize] = layout.binSize;
    h[kFirstBinBlock] = firstBinBlock;
    h[kNextBin] = firstBinBlock;
    h[kReclaimMinimum] = 100;
    h[kReclaimTable] = reclaimTable;
    h[kReclaimSegmentInUse] = reclaimTable;
    h[kReclaimMaxSegments] = 20;
    h[kReclaimEntriesPerSegment] = 500;
    h[kReclaimSegmentSize] = layout.reclaimWords;
    h[kLockArraySize] = kNewLockArraySize;
    h[kWriteLockArray] = kNewLockAddress + 3;
    h[kReadLockArray] = kNewLockAddress + 3 + kNewLockArraySize;
    h[kProcessIdArray] = kNewLockAddress + 3 + 2 * kNewLockArraySize;
    h[kEndOfHeader] = kEndOfHeaderFlag;
    return h;
}

// Why a header cannot be read by this library; empty when it can. Every word is range-checked
// on its own before it takes part in a sum or product.
std::string HeaderProblem(const Header& h, std::int64_t fileSize) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(h.data());
    if (std::memcmp(bytes, "ZDSS", 4) != 0) {
        return "it is not a DSS file";
    }
    const unsigned char* version = bytes + 8 * kVersion;
    if (version[0] != '7') {
        if (version[0] >= '1' && version[0] <= '6' && version[1] == '-') {
            return std::string("it is a DSS version ") + static_cast<char>(version[0]) +
                   " file; these tools read and write DSS version 7 files only";
        }
        return "it is not a DSS version 7 file";
    }
    const auto letter = [](unsigned char c) { return c >= 'A' && c <= 'Z'; };
    if (version[1] != '-' || !letter(version[2]) || !letter(version[3])) {
        return "its version text is not of the form 7-XY";
    }
    const int age = 70000 + 100 * (version[2] - 'A' + 1) + (version[3] - 'A' + 1);
    if (age < 70801) {
        return "it was written by a DSS 7 release older than 7-HA";
    }
    if (h[kHeaderSize] != kHeaderWords || h[kEndOfHeader] != kEndOfHeaderFlag) {
        return "its header is damaged";
    }
    const std::int64_t eof = h[kEofAddress];
    if (eof < kHeaderWords || eof > kMaxEofAddress || eof >= fileSize / 8) {
        return "it is shorter than its header says";
    }
    const std::int64_t binSize = h[kBinSize];
    const std::int64_t perBlock = h[kBinsPerBlock];
    if (binSize < 20 || binSize > 1000 || perBlock <= 0 || perBlock > eof / binSize ||
        h[kMaxHash] <= 0 || h[kMaxHash] > kMaxHashSlots || h[kHashTableAddress] < kHeaderWords ||
        h[kHashTableAddress] > eof - h[kMaxHash] || h[kFirstBinBlock] < kHeaderWords ||
        h[kFirstBinBlock] > eof - (perBlock * binSize + 1)) {
        return "its hash table or bin settings are invalid";
    }
    return {};
}

// Creates a new, empty DSS file at `path` unless one appears there first; no other run ever
// sees it half written.
void CreateNewFile(const std::filesystem::path& path, const NewFileLayout& layout) {
    if (layout.maxHash < 1 || layout.maxHash > kMaxHashSlots || layout.binSize < 20 ||
        layout.binSize > 1000 || layout.binsPerBlock < 1 || layout.binsPerBlock > 1000 ||
        layout.reclaimWords < 0 || layout.reclaimWords > 100000) {
        throw DssError(DssErrorKind::CannotOpen,
                       "cannot create " + Utf8Text(path) + ": the table sizes are invalid");
    }
    const Header header = NewFileHeader(NowMs(), layout);
    std::vector<std::int64_t> words(static_cast<std::size_t>(header[kEofAddress] + 1), 0);
    std::copy(header.begin(), header.end(), words.begin());
    words.back() = kEofFlag;
    CreateWhole(path, std::as_bytes(std::span(words)));
}

} // namespace

DssFile::DssFile(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
DssFile::DssFile(DssFile&& other) noexcept = default;
DssFile& DssFile::operator=(DssFile&& other) noexcept = default;
DssFile::~DssFile() = default;

DssFile DssFile::Open(const std::filesystem::path& path, const OpenOptions& options) {
    auto impl = std::make_unique<Impl>();
    impl->name = Utf8Text(path);
    impl->mode = options.mode;
    const Access access = options.mode == OpenMode::ReadWrite ? Access::ReadWrite : Access::Read;
    std::optional<FileDescriptor> fd = OpenExisting(path, access);
    if (!fd && options.mode == OpenMode::ReadWrite) {
        CreateNewFile(path, options.newFileLayout);
        fd = OpenExisting(path, access);
    }
    if (!fd) {
        throw DssError(DssErrorKind::CannotOpen,
                       "cannot open " + impl->name + ": there is no such file");
    }
    impl->fd = std::move(*fd);
    const LockKind lock =
        options.mode == OpenMode::ReadWrite ? LockKind::Exclusive : LockKind::Shared;
    if (!LockFile(impl->fd, lock, options.lockTimeout)) {
        throw DssError(DssErrorKind::Locked,
                       "cannot open " + impl->name + ": another program holds it");
    }
    impl->physicalSize = FileSize(impl->fd, impl->name);
    if (impl->physicalSize < kHeaderWords * 8) {
        throw DssError(DssErrorKind::NotDssFile,
                       "cannot open " + impl->name + ": it is not a DSS file (too short)");
    }
    ReadAt(impl->fd, std::as_writable_bytes(std::span(impl->header)), 0, impl->name);
    std::string problem = HeaderProblem(impl->header, impl->physicalSize);
    if (problem.empty() && impl->ReadWord(impl->EofAddress()) != kEofFlag) {
        problem = "its end-of-file mark is missing";
    }
    if (!problem.empty()) {
        throw DssError(DssErrorKind::NotDssFile, "cannot use " + impl->name + ": " + problem);
    }
    Impl& file = *impl;
    file.recordArea = file.header[kFirstBinBlock] + file.BlockWords();
    const Catalog catalog = file.WalkCatalog();
    if (file.mode == OpenMode::ReadWrite) {
        // A store relies on the whole catalog and the allocation words: a file that fails here
        // is refused before anything is written.
        problem = file.WriteProblem(catalog);
        if (problem.empty()) {
            problem = file.RecordSpaceProblem(catalog);
        }
        if (!problem.empty()) {
            throw DssError(DssErrorKind::Corrupt,
                           "cannot use " + file.name + ": it is damaged: " + problem);
        }
    } else {
        for (const std::string& found : catalog.problems) {
            file.catalogProblems.push_back(file.name + ": " + found);
        }
    }
    file.MapObjects(catalog);
    return DssFile(std::move(impl));
}

void DssFile::Close() {
    if (!impl_ || !impl_->fd.IsOpen()) {
        return;
    }
    if (impl_->mode == OpenMode::ReadWrite) {
        SyncData(impl_->fd, impl_->name);
    }
    CloseFile(impl_->fd, impl_->name);
}

bool DssFile::IsOpen() const noexcept {
    return impl_ && impl_->fd.IsOpen();
}

const std::string& DssFile::LastStoreProblem() const noexcept {
    return impl_->lastProblem;
}

const std::vector<std::string>& DssFile::CatalogProblems() const noexcept {
    return impl_->catalogProblems;
}

StoreStatus DssFile::StoreRegularSeries(const RegularSeriesInput& input) {
    return StoreRegularSeries(input.pathname, input.start, input.values, input.units, input.type);
}

StoreStatus DssFile::StoreRegularSeries(std::string_view seriesPathname,
                                        DssTime start,
                                        std::span<const float> values,
                                        std::string_view units,
                                        std::string_view type) {
    impl_->RequireWritable();
    impl_->lastProblem.clear();
    if (values.empty()) {
        return StoreStatus::NoValues;
    }
    const std::string pathname = NormalizePathname(seriesPathname);
    auto parts = SplitPathname(pathname);
    if (!parts || pathname.size() < 10 || (*parts)[5].find_first_of(":|") != std::string::npos) {
        return StoreStatus::BadPathname;
    }
    const Interval* interval = FindInterval((*parts)[4]);
    if (interval == nullptr) {
        return StoreStatus::BadInterval;
    }
    if (start.seconds < 0 || start.seconds > kSecondsPerDay) {
        return StoreStatus::BadStartTime;
    }
    (*parts)[4] = std::string(interval->name);

    const StandardizedTime first = Standardize(*interval, start);
    const DssTime last =
        AddIntervals(*interval, first.standard, static_cast<std::int64_t>(values.size()) - 1);

    // Every block is planned (and every old record checked) before anything is written.
    std::vector<BlockPlan> plans;
    std::int32_t blockStart = BlockStart(*interval, first.standard.julian);
    std::int32_t slot = SlotOf(*interval, blockStart, first.standard);
    std::size_t consumed = 0;
    while (consumed < values.size()) {
        BlockPlan plan;
        plan.blockStart = blockStart;
        plan.slotCount = SlotsInBlock(*interval, blockStart);
        (*parts)[3] = FormatDPart(blockStart);
        plan.pathname = JoinPathname(*parts);
        if (plan.pathname.size() > kMaxStoredPathnameLength) {
            return StoreStatus::BadPathname;
        }
        const std::size_t count =
            std::min(static_cast<std::size_t>(plan.slotCount - slot), values.size() - consumed);
        const std::int32_t nextStart = NextBlockStart(*interval, blockStart);
        const bool covered = first.standard.julian < blockStart && last.julian > nextStart;
        try {
            if (const auto entry = impl_->FindEntry(plan.pathname)) {
                plan.existing = impl_->ReadExisting(
                    *entry, plan.pathname, *interval, plan.slotCount, Use::Rewrite);
            } else {
                // The chain the new entry will join is walked now, while refusing is still free.
                impl_->ChainFor(TableHash(plan.pathname, impl_->header[kMaxHash]));
            }
            impl_->PlanContent(plan, *interval, values.subspan(consumed, count), slot, covered);
        } catch (const DssError& error) {
            if (error.Kind() == DssErrorKind::Unsupported) {
                impl_->lastProblem = error.what();
                return StoreStatus::IncompatibleRecord;
            }
            if (error.Kind() == DssErrorKind::Corrupt) {
                impl_->lastProblem = error.what();
                return StoreStatus::DamagedRecord;
            }
            throw;
        }
        plans.push_back(std::move(plan));
        consumed += count;
        slot = 0;
        blockStart = nextStart;
    }
    impl_->Atomically([&] {
        for (const BlockPlan& plan : plans) {
            impl_->WriteBlock(plan, *interval, first.offsetSeconds, units, type);
        }
    });
    return StoreStatus::Stored;
}

std::vector<std::string> DssFile::ListPathnames() const {
    std::vector<std::string> pathnames = impl_->AllPathnames();
    std::sort(pathnames.begin(), pathnames.end(), [](const std::string& a, const std::string& b) {
        return CatalogLess(a, b);
    });
    return pathnames;
}

std::optional<RecordSeries> DssFile::ReadRecord(std::string_view pathname) const {
    const auto entry = impl_->FindEntry(pathname);
    if (!entry) {
        return std::nullopt;
    }
    return impl_->ReadSeriesRecord(*entry, pathname);
}

std::optional<RegularSeries> DssFile::ReadRegularSeries(std::string_view seriesPathname) const {
    auto wanted = SplitPathname(seriesPathname);
    if (!wanted) {
        return std::nullopt;
    }
    // Callers may spell the interval as they store it ("1HOUR" for "1Hour").
    if (const Interval* interval = FindInterval((*wanted)[4])) {
        (*wanted)[4] = std::string(interval->name);
    }
    std::optional<RegularSeries> series;
    for (const std::string& pathname : ListPathnames()) {
        const auto parts = SplitPathname(pathname);
        bool same = parts.has_value();
        for (std::size_t p = 0; same && p < 6; ++p) {
            same = p == 3 || SamePathname((*parts)[p], (*wanted)[p]);
        }
        if (!same) {
            continue;
        }
        const auto record = ReadRecord(pathname);
        if (!record) {
            throw impl_->Damaged("the listed pathname " + PrintablePathname(pathname) +
                                 " cannot be found through its hash chain");
        }
        if (!series) {
            series.emplace();
        }
        series->units = record->units;
        series->type = record->type;
        series->times.insert(series->times.end(), record->times.begin(), record->times.end());
        series->values.insert(series->values.end(), record->values.begin(), record->values.end());
    }
    return series;
}

} // namespace hecdss
