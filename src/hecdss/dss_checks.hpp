#pragma once

// What is checked before a word of a DSS file is relied on: the info block and areas of a
// record that is read or merged into, and the header words a store relies on.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "hecdss/dss_catalog.hpp"
#include "hecdss/dss_time.hpp"

namespace hecdss::detail {

inline constexpr std::int64_t kRenamedStatus = 12;

// An existing record of the float regular-interval kind.
struct ExistingRecord {
    EntryRef entry;
    std::vector<std::int64_t> info;
    std::vector<std::int32_t> internalHeader;
    std::int32_t firstSlot = 0;
    std::int32_t lastSlot = 0;
    std::int64_t sizeInts = 0; // internal, compression and user header plus allocated values
    // The info block lies away from the areas (a record renamed by another program): the areas
    // follow the renamed record's old info block.
    bool relocated = false;
};

// Reads and checks a record that a store merges into or a reader reads: every word that
// locates or sizes something is checked against the file and the block before it is used.
// Its info block and areas must lie inside the file, clear of the bin blocks and of other
// info blocks, so that no store into another record can change how this one reads.
// Throws Unsupported for records of other kinds and Corrupt for damaged ones.
ExistingRecord ReadExisting(const FileWords& file,
                            const EntryRef& entry,
                            std::string_view pathname,
                            const Interval& interval,
                            std::int32_t slotsInBlock);

// Why a file opened for writing cannot be stored into whatever the store touches (its header
// words, its end); empty when it can.
std::string StoreProblem(const FileWords& file);

} // namespace hecdss::detail
