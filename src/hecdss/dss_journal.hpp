#pragma once

// The rollback journal of a store. While a store changes words inside the file, the bytes it
// overwrites are kept after the new end of the file: entries (offset, length, original bytes)
// and a trailer with the file's old and new lengths, the header's write times and a checksum.
// Cutting the file to its new length commits the store; a journal found at the end of a file
// is an interrupted store, which the next writer rolls back and readers see through.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "hecdss/dss_layout.hpp"
#include "hecdss/file_descriptor.hpp"

namespace hecdss::detail {

struct JournalEntry {
    std::int64_t offset = 0;
    Bytes original;
};

struct Journal {
    std::int64_t oldSize = 0; // the file's length before the store
    std::int64_t newSize = 0; // its length after the store; the journal starts there
    // Header words 12 and 13 before the store and word 13 after it: a journal applies to a file
    // whose header says it was created then and last written by this store or the one before.
    std::int64_t creationTime = 0;
    std::int64_t oldWriteTime = 0;
    std::int64_t newWriteTime = 0;
    std::vector<JournalEntry> entries;

    bool AppliesTo(const Header& header) const;
};

Bytes EncodeJournal(const Journal& journal);

// The journal at the end of a file of `size` bytes; nullopt when there is none, or only part
// of one (a store killed while writing it had not changed the file yet).
std::optional<Journal>
FindJournal(const FileDescriptor& fd, std::int64_t size, const std::string& name);

// Puts back the bytes of an interrupted store and cuts the file to its old length.
void RollBack(const FileDescriptor& fd, const Journal& journal, const std::string& name);

} // namespace hecdss::detail
