/*
 * Reads a DSS file by its word addresses, with an Overlay of byte patches laid over the file's own
 * bytes. Overlay::Put keeps the patches sorted, disjoint and not touching by merging each new run
 * with any patch it meets, and FileWords::ReadBytes fills a request from the file below baseSize,
 * zeros above it, then the patches on top. The word and int readers check addresses against the
 * header's end-of-file address before reading, and WalkBinBlocks follows the bin block links from
 * the header through those checked reads.
 */
#include "hecdss/dss_words.hpp"

#include <algorithm>
#include <iterator>

namespace hecdss::detail {

// Patches are ordered and disjoint, so the last one ends furthest; a patch may reach past baseSize
// and make the overlay longer than the file.
std::int64_t Overlay::End() const {
    if (patches.empty()) {
        return baseSize;
    }
    const auto& last = *patches.rbegin();
    return std::max(baseSize, last.first + static_cast<std::int64_t>(last.second.size()));
}

void Overlay::Put(std::int64_t offset, std::span<const std::byte> bytes) {
    std::int64_t start = offset;
    std::int64_t end = offset + static_cast<std::int64_t>(bytes.size());
    // A patch that starts before offset joins when it reaches offset or beyond; reaching exactly
    // offset counts, so a patch over 0..8 and new bytes at 8 become one patch over 0..16 and
    // patches never touch.
    auto first = patches.upper_bound(offset);
    if (first != patches.begin()) {
        const auto before = std::prev(first);
        if (before->first + static_cast<std::int64_t>(before->second.size()) >= offset) {
            first = before;
        }
    }
    auto last = first;
    // Every later patch starting at or before the growing end is absorbed, so the merged run spans
    // all of them.
    while (last != patches.end() && last->first <= end) {
        start = std::min(start, last->first);
        end = std::max(end, last->first + static_cast<std::int64_t>(last->second.size()));
        ++last;
    }
    Bytes merged(static_cast<std::size_t>(end - start));
    for (auto it = first; it != last; ++it) {
        std::copy(it->second.begin(), it->second.end(), merged.begin() + (it->first - start));
    }
    // New bytes are copied after the old patches, so they win where the two overlap.
    std::copy(bytes.begin(), bytes.end(), merged.begin() + (offset - start));
    patches.erase(first, last);
    patches.emplace(start, std::move(merged));
}

void Overlay::Reset(std::int64_t size) {
    baseSize = size;
    patches.clear();
}

DssError FileWords::Damaged(const std::string& what) const {
    return {DssOutcomeKind::Damaged, name + ": " + what};
}

void FileWords::ReadBytes(std::int64_t offset, std::span<std::byte> bytes) const {
    const auto length = static_cast<std::int64_t>(bytes.size());
    // Written as length > End() - offset so that the check cannot overflow.
    if (offset < 0 || length > overlay.End() - offset) {
        throw DssError(DssOutcomeKind::Damaged,
                       "cannot read " + name + " at byte " + std::to_string(offset) +
                           ": the file ends early");
    }
    const std::int64_t end = offset + length;
    // Only the part below baseSize comes from the file; the rest starts as zeros, so bytes between
    // the file's end and a later patch read as 0.
    const std::int64_t fromFile = std::clamp<std::int64_t>(overlay.baseSize - offset, 0, length);
    if (fromFile > 0) {
        ReadAt(fd, bytes.first(static_cast<std::size_t>(fromFile)), offset, name);
    }
    std::fill(bytes.begin() + fromFile, bytes.end(), std::byte{0});
    // Starts from the patch before offset, because it may run into the requested range.
    auto patch = overlay.patches.upper_bound(offset);
    if (patch != overlay.patches.begin()) {
        --patch;
    }
    for (; patch != overlay.patches.end() && patch->first < end; ++patch) {
        const std::int64_t from = std::max(offset, patch->first);
        const std::int64_t to =
            std::min(end, patch->first + static_cast<std::int64_t>(patch->second.size()));
        if (from < to) {
            std::copy(patch->second.begin() + (from - patch->first),
                      patch->second.begin() + (to - patch->first),
                      bytes.begin() + (from - offset));
        }
    }
}

// Words are 8 bytes, copied into memory as they lie in the file. The end-of-file word at
// EofAddress can itself be read, hence the + 1.
std::vector<std::int64_t> FileWords::ReadWords(std::int64_t address, std::int64_t count) const {
    // Both bounds are checked on their own first, so that the sum cannot overflow.
    if (address < 0 || count < 0 || address > EofAddress() + 1 ||
        count > EofAddress() + 1 - address) {
        throw Damaged("the words " + std::to_string(address) + " (" + std::to_string(count) +
                      " of them) lie outside the file");
    }
    // A file may be shorter than its header says: nothing is allocated for words it lacks.
    if (count > overlay.End() / 8 - address) {
        throw DssError(DssOutcomeKind::Damaged,
                       "cannot read " + name + " at byte " + std::to_string(address * 8) +
                           ": the file ends early");
    }
    std::vector<std::int64_t> words(static_cast<std::size_t>(count));
    ReadBytes(address * 8, std::as_writable_bytes(std::span(words)));
    return words;
}

std::int64_t FileWords::ReadWord(std::int64_t address) const {
    return ReadWords(address, 1).front();
}

// Two ints share a word, so CeilHalf(count) words are read and the first count ints taken in
// memory order. A count of 0 returns before any address check, and a count is bounded before
// CeilHalf so a length no file could hold fails here.
std::vector<std::int32_t> FileWords::ReadInts(std::int64_t address, std::int64_t count) const {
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

// The last word of a block is its link and belongs to no bin, so bin addresses run from the block
// start in steps of BinSize and stop before that word.
bool FileWords::IsBinAddress(std::int64_t address) const {
    return std::any_of(binBlocks.begin(), binBlocks.end(), [&](std::int64_t block) {
        return address >= block && address < block + BlockWords() - 1 &&
               (address - block) % BinSize() == 0;
    });
}

bool FileWords::OverlapsBinBlock(std::int64_t start, std::int64_t end) const {
    return std::any_of(binBlocks.begin(), binBlocks.end(), [&](std::int64_t block) {
        return start < block + BlockWords() && block < end;
    });
}

// Each block must start no earlier than the first block, end before the end-of-file word and not
// overlap a block already walked, which stops a looping chain. linkAddress names the word the bad
// link was read from, the header word for the first block.
BlockChain WalkBinBlocks(const FileWords& file) {
    BlockChain chain;
    const std::int64_t blockWords = file.BlockWords();
    std::int64_t block = file.header[kFirstBinBlock];
    std::int64_t linkAddress = kFirstBinBlock;
    while (block != 0) {
        if (block < file.header[kFirstBinBlock] || block > file.EofAddress() - blockWords) {
            chain.problem = "the bin block link at " + std::to_string(linkAddress) +
                            " points outside the file (" + std::to_string(block) + ")";
            break;
        }
        const bool overlaps =
            std::any_of(chain.blocks.begin(), chain.blocks.end(), [&](std::int64_t other) {
                return block < other + blockWords && other < block + blockWords;
            });
        if (overlaps) {
            chain.problem = "the bin block link at " + std::to_string(linkAddress) +
                            " leads back into the bin blocks";
            break;
        }
        chain.blocks.push_back(block);
        linkAddress = block + blockWords - 1;
        block = file.ReadWord(linkAddress);
    }
    return chain;
}

} // namespace hecdss::detail
