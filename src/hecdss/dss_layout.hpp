#pragma once

// The word layout of a DSS 7 file: the numbers of the words of the file header, an info block
// and a bin entry, the flags and limits, and the packing of two ints into a word.
#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "hecdss/dss_file.hpp"

namespace hecdss::detail {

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

inline constexpr std::int64_t kHeaderWords = 100;
inline constexpr std::int64_t kEofFlag = -97532;
inline constexpr std::int64_t kEndOfHeaderFlag = -97531;
inline constexpr std::int64_t kInfoFlag = -97534;
inline constexpr std::int64_t kInfoWords = 30;
inline constexpr std::int64_t kEntryFixedWords = 7;
inline constexpr std::int32_t kRegularFloatType = 100;
inline constexpr std::int64_t kLiveStatus = 1;
inline constexpr std::int64_t kMovedStatus = 10;
inline constexpr std::int32_t kGranularitySeconds = 60;
inline constexpr std::int64_t kMinInternalHeaderInts = 18;
inline constexpr std::string_view kProgramNameText = "not specified";

// Limits on what words read from a file may say. Addresses stay below 2^56 words, so that byte
// offsets and sums of a few sizes never leave the int64 range.
inline constexpr std::int64_t kMaxEofAddress = std::int64_t{1} << 56;
inline constexpr std::int64_t kMaxCounter = std::int64_t{1} << 60;
inline constexpr std::int64_t kMaxEntryPathname = 800;
inline constexpr std::int64_t kMaxInfoPathname = 392;
inline constexpr std::int64_t kMaxInternalHeaderInts = 10000;
inline constexpr std::int64_t kMaxHashSlots = std::int64_t{1} << 24;

inline std::int64_t Pair(std::int32_t low, std::int32_t high) {
    return static_cast<std::int64_t>(
        (static_cast<std::uint64_t>(static_cast<std::uint32_t>(high)) << 32) |
        static_cast<std::uint32_t>(low));
}

inline std::int32_t Low(std::int64_t word) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(word)));
}

inline std::int32_t High(std::int64_t word) {
    return static_cast<std::int32_t>(
        static_cast<std::uint32_t>(static_cast<std::uint64_t>(word) >> 32));
}

inline std::int64_t CeilHalf(std::int64_t ints) {
    return (ints + 1) / 2;
}

// The words a pathname of `length` bytes takes, zero padded.
inline std::int64_t PathWords(std::int64_t length) {
    return (length + 7) / 8;
}

inline void Raise(std::int64_t& word, std::int64_t value) {
    word = std::max(word, value);
}

// Adds to a counter of the header, unless it holds a value no writer leaves there: counters
// are statistics, and a store does not refuse a file for them.
inline void AddCount(std::int64_t& word, std::int64_t amount) {
    if (word >= 0 && word <= kMaxCounter && amount >= 0 && amount <= kMaxCounter) {
        word += amount;
    }
}

inline void PutWord(Bytes& bytes, std::int64_t byteOffset, std::int64_t word) {
    std::memcpy(bytes.data() + byteOffset, &word, sizeof word);
}

inline void PutWords(Bytes& bytes, std::int64_t byteOffset, std::span<const std::int64_t> words) {
    if (!words.empty()) {
        std::memcpy(bytes.data() + byteOffset, words.data(), words.size_bytes());
    }
}

inline void PutInts(Bytes& bytes, std::int64_t byteOffset, std::span<const std::int32_t> ints) {
    if (!ints.empty()) {
        std::memcpy(bytes.data() + byteOffset, ints.data(), ints.size_bytes());
    }
}

std::int64_t TextWord(std::string_view text);
std::int64_t NowMs();

// A pathname as it may appear in a message: bytes outside 32..126 shown as '?', cut short.
std::string PrintablePathname(std::string_view pathname);
std::string UpperPathname(std::string_view pathname);

// The header of a new, empty file with the given table sizes; the areas follow each other in
// the order of the standard layout.
Header NewFileHeader(std::int64_t now, const NewFileLayout& layout);

// Why a header cannot be read by this library; empty when it can. Every word is range-checked
// on its own before it takes part in a sum or product.
std::string HeaderProblem(const Header& h);

} // namespace hecdss::detail
