#pragma once

// What is checked before a word of a DSS file is relied on: the info block and areas of a
// record that is read or merged into, and the catalog and allocation words a store relies on.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "hecdss/dss_catalog.hpp"
#include "hecdss/dss_time.hpp"

namespace hecdss::detail {

// What a record is read for: a rewrite in place must also not reach into other objects.
enum class Use { Read, Rewrite };

// An existing record of the float regular-interval kind.
struct ExistingRecord {
    EntryRef entry;
    std::vector<std::int64_t> info;
    std::vector<std::int32_t> internalHeader;
    std::int32_t firstSlot = 0;
    std::int32_t lastSlot = 0;
    std::int64_t sizeInts = 0; // internal, compression and user header plus allocated values
};

// Reads and checks a record that a store merges into or a reader reads: every word that
// locates or sizes something is checked against the file and the block before it is used.
// Throws Unsupported for records of other kinds and Corrupt for damaged ones.
ExistingRecord ReadExisting(const FileWords& file,
                            const EntryRef& entry,
                            std::string_view pathname,
                            const Interval& interval,
                            std::int32_t slotsInBlock,
                            Use use);

// Notes where records and bin blocks start, for the footprint check of in-place rewrites.
void MapObjects(FileWords& file, const Catalog& catalog);

// Why a store could not rely on the catalog and the allocation words; empty when it can.
std::string WriteProblem(const FileWords& file, const Catalog& catalog);

// Why the records' space cannot be relied on: a record that reaches past the end of the
// file (the space a store appends would become part of it) or into another record or a bin
// block (a rewrite of one would change the other). Empty when every record keeps to its own.
std::string RecordSpaceProblem(const FileWords& file, const Catalog& catalog);

} // namespace hecdss::detail
