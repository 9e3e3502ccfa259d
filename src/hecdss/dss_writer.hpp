#pragma once

// The writer: a store's writes into a DSS file, in an order that keeps the file readable, and
// their undo when a write fails part way.
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

#include "hecdss/dss_record.hpp"

namespace hecdss::detail {

class StoreWriter {
public:
    explicit StoreWriter(FileWords& file) : file_(file) {}

    // Runs the writes of one store so that it completes or leaves the file as it was up to its
    // end-of-file word: after a failure the overwritten bytes are put back and the file is cut
    // back to its old length.
    void Atomically(const std::function<void()>& write);

    // Writes one planned block: a new record, a rewrite in place, or a move to the end.
    void WriteBlock(const BlockPlan& plan,
                    const Interval& interval,
                    std::int32_t offsetSeconds,
                    std::string_view units,
                    std::string_view type);

private:
    // Where a new entry goes, and the bin or bin block it needs.
    struct EntryPlace {
        std::int64_t bin = 0;
        std::int64_t position = 0;
        std::int64_t newBlock = 0;         // a bin block appended for the entry's bin, or 0
        std::int64_t blockLinkAddress = 0; // the link word that leads to the new bin block
        std::int64_t binLinkAddress = 0;   // the hash slot or bin link that leads to a new bin
    };

    void WriteBytes(std::int64_t byteOffset, std::span<const std::byte> bytes);
    void WriteWords(std::int64_t address, std::span<const std::int64_t> words);
    void WriteHeader(const Header& newHeader);
    void DropStaleTail();
    void AppendArea(const Bytes& area, std::int64_t newEofAddress);

    EntryPlace PlaceEntry(Header& h, std::string_view pathname, std::int64_t& next) const;
    void WriteNewRecord(const BlockPlan& plan, const RecordContent& content, std::int64_t now);
    void RewriteInPlace(const BlockPlan& plan,
                        const RecordContent& content,
                        std::int64_t newSizeInts,
                        std::int64_t now);
    void MoveRecord(const BlockPlan& plan, const RecordContent& content, std::int64_t now);

    FileWords& file_;
    // Bytes a store overwrote inside the file's old extent, to put back when it fails part way.
    struct Undo {
        std::int64_t offset = 0;
        Bytes bytes;
    };
    std::vector<Undo> undo_;
    std::int64_t undoSize_ = -1; // the extent to return to; -1 while no store is under way
};

} // namespace hecdss::detail
