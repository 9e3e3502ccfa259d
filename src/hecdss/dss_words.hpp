#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "hecdss/dss_error.hpp"
#include "hecdss/dss_layout.hpp"
#include "hecdss/file_descriptor.hpp"

namespace hecdss::detail {

// An open DSS file seen as words: its descriptor, header and bin blocks. Every read is checked
// against the end-of-file address before it reaches the file.
struct FileWords {
    std::string name;
    FileDescriptor fd;
    Header header{};
    std::int64_t physicalSize = 0;
    // The bin blocks, in chain order, and the first address after the file's fixed areas.
    std::vector<std::int64_t> binBlocks;
    std::int64_t recordArea = 0;
    // Where the records and bin blocks start: a record is rewritten in place only when its
    // footprint ends before the next of them.
    std::set<std::int64_t> objectStarts;

    std::int64_t BinSize() const { return header[kBinSize]; }
    std::int64_t BinsPerBlock() const { return header[kBinsPerBlock]; }
    std::int64_t BlockWords() const { return BinsPerBlock() * BinSize() + 1; }
    std::int64_t EofAddress() const { return header[kEofAddress]; }

    DssError Damaged(const std::string& what) const;

    std::vector<std::int64_t> ReadWords(std::int64_t address, std::int64_t count) const;
    std::int64_t ReadWord(std::int64_t address) const;
    std::vector<std::int32_t> ReadInts(std::int64_t address, std::int64_t count) const;

    // Whether an address is the first word of a bin of one of the bin blocks.
    bool IsBinAddress(std::int64_t address) const;
};

} // namespace hecdss::detail
