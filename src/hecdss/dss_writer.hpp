#pragma once

// The writer of one store. Its writes are first laid over the file (the overlay of FileWords),
// so that planning later blocks sees the earlier ones; Commit() then puts them into the file
// with a rollback journal, so that a store that is killed, loses power or runs out of space at
// any point leaves the file as it was before or as it is after the store.
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "hecdss/dss_record.hpp"

namespace hecdss::detail {

class StoreWriter {
public:
    explicit StoreWriter(FileWords& file);
    StoreWriter(const StoreWriter&) = delete;
    StoreWriter& operator=(const StoreWriter&) = delete;
    // Forgets what was staged and not committed; the file itself was never touched.
    ~StoreWriter();

    // Stages one planned block: a new record, a rewrite in place, or a move to the end. Throws
    // Corrupt when the bins it needs are damaged; nothing has then reached the file.
    void StageBlock(const BlockPlan& plan,
                    const Interval& interval,
                    std::int32_t offsetSeconds,
                    std::string_view units,
                    std::string_view type);

    // Writes what was staged: the space reserved, the new end written, the bytes it overwrites
    // kept in a journal after the new end and flushed, the words changed in place and flushed,
    // and the journal cut off. A failure puts the file back as it was and throws (Io); when
    // even that fails, the journal stays and the next open puts it back.
    void Commit();

private:
    // Where a new entry goes, and the bin or bin block it needs.
    struct EntryPlace {
        std::int64_t bin = 0;
        std::int64_t position = 0;
        std::int64_t newBlock = 0;       // a bin block appended for the entry's bin, or 0
        std::int64_t binLinkAddress = 0; // the hash slot or bin link that leads to a new bin
    };

    void Stage(std::int64_t byteOffset, std::span<const std::byte> bytes);
    void StageWords(std::int64_t address, std::span<const std::int64_t> words);
    void StageHeader(const Header& newHeader);
    void StageArea(const Bytes& area, std::int64_t newEofAddress);

    EntryPlace PlaceEntry(Header& h, std::string_view pathname, std::int64_t& next);
    std::int64_t TakeBin(Header& h, std::int64_t& next, std::int64_t& newBlock);
    void RequireNothingLeadsInto(std::int64_t start, std::int64_t end) const;
    void StageNewRecord(const BlockPlan& plan, const RecordContent& content, std::int64_t now);
    void StageRewriteInPlace(const BlockPlan& plan,
                             const RecordContent& content,
                             std::int64_t newSizeInts,
                             std::int64_t now);
    void StageMove(const BlockPlan& plan, const RecordContent& content, std::int64_t now);

    FileWords& file_;
    Header oldHeader_;
    std::vector<std::int64_t> oldBlocks_;
    std::int64_t oldSize_; // the file's bytes that count: up to its end-of-file word
    bool done_ = false;
};

} // namespace hecdss::detail
