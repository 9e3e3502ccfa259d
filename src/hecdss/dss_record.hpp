#pragma once

// The content of a record: what a store puts in a block (the merge of old and new values),
// and how it is encoded into an info block, internal header, compression header and values.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "hecdss/dss_checks.hpp"
#include "hecdss/dss_file.hpp"
#include "hecdss/dss_values.hpp"

namespace hecdss::detail {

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

    std::int64_t HeaderInts() const { return static_cast<std::int64_t>(internalHeader.size()); }
    std::int64_t BitmapInts() const { return static_cast<std::int64_t>(packed.bitmap.size()); }
    // Internal header, compression header and values, in ints.
    std::int64_t SizeInts() const { return HeaderInts() + BitmapInts() + valuesInts; }
};

// The stored values of a checked record, expanded to one per stored slot.
std::vector<float>
ExpandValues(const FileWords& file, const ExistingRecord& record, std::string_view pathname);

// Reads one record of a block pathname as a series (its interval and block from the pathname).
RecordSeries
ReadSeriesRecord(const FileWords& file, const EntryRef& entry, std::string_view pathname);

// Decides what a block's record holds after the store: the given values replace the old ones
// over their range, missing values included; the result is trimmed to its valid values.
void PlanContent(const FileWords& file,
                 BlockPlan& plan,
                 const Interval& interval,
                 std::span<const float> given,
                 std::int32_t startSlot,
                 bool covered);

RecordContent BuildContent(const BlockPlan& plan,
                           const Interval& interval,
                           std::int32_t offsetSeconds,
                           std::string_view units,
                           std::string_view type);

// The info block of a record whose internal header starts at headerAddress.
std::vector<std::int64_t> MakeInfo(const std::string& pathname,
                                   const RecordContent& content,
                                   const BlockPlan& plan,
                                   std::int64_t headerAddress,
                                   std::int64_t allocated,
                                   std::int32_t version,
                                   std::int64_t movesAndFlag,
                                   std::int64_t lastWrite,
                                   std::int64_t created);

// Places the info block and the areas of a record into bytes that start at `base` words.
void PutRecord(Bytes& bytes,
               std::int64_t base,
               const std::vector<std::int64_t>& info,
               std::int64_t infoAddress,
               const RecordContent& content);

// Raises the header's largest-area statistics to a record written with this content.
void RaiseSizes(Header& h, const RecordContent& content);

// Allocated values length of a moved record: a quarter, half, the whole block, then 10 %
// more, depending on how often it has moved, so a growing record moves rarely.
std::int64_t GrownAllocation(std::int64_t valuesInts, std::int64_t slots, std::int64_t moves);

} // namespace hecdss::detail
