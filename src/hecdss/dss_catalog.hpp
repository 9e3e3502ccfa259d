#pragma once

// The catalog of a DSS file: the hash table, the chains of pathname bins it leads to, the bin
// blocks the bins are cut from, and the entries in the bins.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "hecdss/dss_words.hpp"

namespace hecdss::detail {

// One entry found in a bin.
struct CatalogEntry {
    std::string pathname;
    std::int64_t hash = 0;
    std::int64_t status = 0;
    std::int64_t infoAddress = 0;
    std::int64_t typeAndCatalog = 0;
};

// One bin as a walk of the bin blocks found it.
struct BinState {
    std::int64_t address = 0;
    std::int64_t link = 0;
    bool damaged = false;
    bool zeroTail = true;             // every word between the last entry and the link word is zero
    std::vector<std::size_t> entries; // indices into Catalog::entries
};

// Everything the bin blocks hold, and the damage met on the way.
struct Catalog {
    std::vector<std::int64_t> blocks;
    std::vector<BinState> bins; // every bin of every block, in file order
    std::vector<CatalogEntry> entries;
    std::vector<std::string> problems;
};

// A pathname's entry in its bin.
struct EntryRef {
    std::int64_t binAddress = 0;
    std::int64_t position = 0;
    std::int64_t infoAddress = 0;
    std::int64_t typeAndCatalog = 0;
};

// The address of one word of an entry.
inline std::int64_t EntryWordAddress(const EntryRef& entry, EntryWord word) {
    return entry.binAddress + entry.position + static_cast<std::int64_t>(word);
}

// The state of a table hash's chain of bins, for adding an entry.
struct Chain {
    std::int64_t firstBin = 0;
    std::int64_t lastBin = 0;
    std::int64_t freePosition = 0;
    std::int64_t entryCount = 0;
    bool zeroTail = true; // the last bin holds only zero words after its last entry
};

// The words an entry at `position` of a bin takes; 0 when the entry does not fit its bin or
// its pathname length words disagree.
std::int64_t EntryWords(std::span<const std::int64_t> bin, std::int64_t position);

std::string EntryPathname(std::span<const std::int64_t> bin, std::int64_t position);

// The live entry of a pathname (case ignored), through its hash chain; throws Corrupt when
// the chain is damaged.
std::optional<EntryRef> FindEntry(const FileWords& file, std::string_view pathname);

// Walks a table hash's chain to its last bin and first free position.
Chain ChainFor(const FileWords& file, std::int64_t tableHash);

// Walks every bin of every bin block. Damage is noted, and the walk goes on with what can
// still be read: the next bin after a damaged one, nothing after a damaged block link.
Catalog WalkCatalog(const FileWords& file);

// Pathnames of all live entries, in catalog order.
std::vector<std::string> AllPathnames(const FileWords& file);

} // namespace hecdss::detail
