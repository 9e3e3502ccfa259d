#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "hecdss/dss_layout.hpp"
#include "hecdss/dss_outcome.hpp"
#include "hecdss/file_descriptor.hpp"

namespace hecdss::detail {

// Bytes laid over a file: the new bytes of a store being prepared, or, for a reader of a file
// whose last store was interrupted, the bytes that store had overwritten.
struct Overlay {
    std::int64_t baseSize = 0;             // the file's own bytes count up to here
    std::map<std::int64_t, Bytes> patches; // by offset; disjoint and not touching

    std::int64_t End() const;
    // Lays bytes over whatever lies at offset, merging with the patches they meet.
    void Put(std::int64_t offset, std::span<const std::byte> bytes);
    void Reset(std::int64_t size);
};

// An open DSS file seen as words: its descriptor, header and bin blocks. Every read is checked
// against the end-of-file address before it reaches the file, and sees the overlay.
struct FileWords {
    std::string name;
    FileDescriptor fd;
    Header header{};
    std::int64_t physicalSize = 0;
    Overlay overlay;
    // The bin blocks, in chain order, and the first address after the file's fixed areas.
    std::vector<std::int64_t> binBlocks;
    std::int64_t recordArea = 0;
    // A store failed and could not be undone: its journal is in the file, and only a new open
    // may put the file back.
    bool needsReopen = false;

    std::int64_t BinSize() const { return header[kBinSize]; }
    std::int64_t BinsPerBlock() const { return header[kBinsPerBlock]; }
    std::int64_t BlockWords() const { return BinsPerBlock() * BinSize() + 1; }
    std::int64_t EofAddress() const { return header[kEofAddress]; }

    DssError Damaged(const std::string& what) const;

    // Bytes as readers see them: the file's, with the overlay over them.
    void ReadBytes(std::int64_t offset, std::span<std::byte> bytes) const;
    std::vector<std::int64_t> ReadWords(std::int64_t address, std::int64_t count) const;
    std::int64_t ReadWord(std::int64_t address) const;
    std::vector<std::int32_t> ReadInts(std::int64_t address, std::int64_t count) const;

    // Whether an address is the first word of a bin of one of the bin blocks.
    bool IsBinAddress(std::int64_t address) const;
    // Whether the words start..end-1 share a word with a bin block.
    bool OverlapsBinBlock(std::int64_t start, std::int64_t end) const;
};

// The bin blocks in chain order, and why the chain cannot be followed further (empty when it
// ends with a link of 0). Only the link words are read.
struct BlockChain {
    std::vector<std::int64_t> blocks;
    std::string problem;
};
BlockChain WalkBinBlocks(const FileWords& file);

} // namespace hecdss::detail
