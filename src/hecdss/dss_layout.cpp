/*
 * Builds and checks file headers and provides small text helpers. NewFileHeader places the areas
 * of an empty file one after another from word 100: the lock words and arrays, the hash table, the
 * reclaim table and one bin block. HeaderProblem checks the identifier, the version, the size
 * words and the table settings of a header read from disk, bounding each word before it feeds any
 * arithmetic.
 */
#include "hecdss/dss_layout.hpp"

#include <chrono>

namespace hecdss::detail {
namespace {

// Layout of a new file: header, lock words and arrays, hash table, reclaim table, bin block.
constexpr std::int64_t kNewLockAddress = 100;
constexpr std::int64_t kNewLockArraySize = 25;
// Three lock words sit at 100..102, then the write lock, read lock and process id arrays of 25
// words each at 103, 128 and 153, so the hash table starts at 178.
constexpr std::int64_t kNewHashTable = kNewLockAddress + 3 + 3 * kNewLockArraySize; // 178

} // namespace

// Copies at most 8 bytes and leaves the rest zero; on a little-endian machine the first character
// lands in the lowest byte, so TextWord("ZDSS") matches the file's first four bytes.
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

Header NewFileHeader(std::int64_t now, const NewFileLayout& layout) {
    const std::int64_t reclaimTable = kNewHashTable + layout.maxHash;
    const std::int64_t firstBinBlock = reclaimTable + layout.reclaimWords;
    Header h{};
    h[kIdentifier] = TextWord("ZDSS");
    h[kHeaderSize] = kHeaderWords;
    h[kVersion] = TextWord("7-JA");
    // Example: maxHash 1000, reclaimWords 500 and 10 bins of 100 words give a reclaim table at
    // 1178, a bin block at 1678 and an end of file at 1678 + 1000 + 1 = 2679, the same extra word
    // HeaderProblem allows for.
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

std::string HeaderProblem(const Header& h) {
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
    // The two letters give a release number that sorts in order: 7-HA is 70000 + 800 + 1 = 70801,
    // and 7-JA, which NewFileHeader writes, is 71001.
    const int age = 70000 + 100 * (version[2] - 'A' + 1) + (version[3] - 'A' + 1);
    if (age < 70801) {
        return "it was written by a DSS 7 release older than 7-HA";
    }
    if (h[kHeaderSize] != kHeaderWords || h[kEndOfHeader] != kEndOfHeaderFlag) {
        return "its header is damaged";
    }
    const std::int64_t eof = h[kEofAddress];
    if (eof < kHeaderWords || eof > kMaxEofAddress) {
        return "it is shorter than its header says";
    }
    const std::int64_t binSize = h[kBinSize];
    const std::int64_t perBlock = h[kBinsPerBlock];
    // Each bound comes before the arithmetic that uses it. binSize is capped first, perBlock <=
    // eof / binSize keeps perBlock * binSize at most eof, and maxHash is capped before eof -
    // maxHash, so none of these sums can overflow.
    if (binSize < 20 || binSize > 1000 || perBlock <= 0 || perBlock > eof / binSize ||
        h[kMaxHash] <= 0 || h[kMaxHash] > kMaxHashSlots || h[kHashTableAddress] < kHeaderWords ||
        h[kHashTableAddress] > eof - h[kMaxHash] || h[kFirstBinBlock] < kHeaderWords ||
        h[kFirstBinBlock] > eof - (perBlock * binSize + 1)) {
        return "its hash table or bin settings are invalid";
    }
    return {};
}

} // namespace hecdss::detail
