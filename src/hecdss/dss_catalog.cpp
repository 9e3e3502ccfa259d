/*
 * Reads the catalog of a DSS file. Its hash table slots point to chains of fixed-size pathname
 * bins, and the bins are cut from linked bin blocks. Within a bin, entries are packed from word 0
 * until a zero word, and the bin's last word links to the next bin of its chain. FindEntry and
 * ChainFor follow one chain through ChainStart, WalkBin and NextBin, and they throw on damage.
 * WalkCatalog instead reads every block in file order and notes damage in Catalog::problems.
 * EntryWords bounds every entry before its words are read.
 */
#include "hecdss/dss_catalog.hpp"

#include <algorithm>

#include "hecdss/dss_pathname.hpp"

namespace hecdss::detail {
namespace {

// Calls visit(position) for each entry of a bin; returns the first free position.
template <class Visit>
std::int64_t WalkBin(const FileWords& file,
                     std::span<const std::int64_t> bin,
                     std::int64_t binAddress,
                     Visit visit) {
    const std::int64_t binSize = file.BinSize();
    std::int64_t position = 0;
    // The walk stops at a zero word or when fewer than two words remain; EntryWords rejects any
    // entry that would reach the link word.
    while (position < binSize - 2 && bin[static_cast<std::size_t>(position)] != 0) {
        const std::int64_t entryWords = EntryWords(bin, position);
        if (entryWords == 0) {
            throw file.Damaged("the pathname bin at " + std::to_string(binAddress) +
                               " is damaged (entry at word " + std::to_string(position) + ")");
        }
        visit(position);
        position += entryWords;
    }
    return position;
}

// The first bin of a table hash's chain, or 0.
std::int64_t ChainStart(const FileWords& file, std::int64_t tableHash) {
    const std::int64_t bin = file.ReadWord(file.header[kHashTableAddress] + tableHash);
    // A zero slot means an empty chain; any other value must be the address of a bin.
    if (bin != 0 && !file.IsBinAddress(bin)) {
        throw file.Damaged("hash table slot " + std::to_string(tableHash) + " points to " +
                           std::to_string(bin) + ", which is not a pathname bin");
    }
    return bin;
}

// Follows a bin's link, refusing links that lead outside the bins or round in a circle.
std::int64_t NextBin(const FileWords& file,
                     const std::vector<std::int64_t>& bin,
                     std::int64_t binAddress,
                     std::int64_t& steps) {
    const std::int64_t next = bin.back();
    if (next != 0 && !file.IsBinAddress(next)) {
        throw file.Damaged("the pathname bin at " + std::to_string(binAddress) + " links to " +
                           std::to_string(next) + ", which is not a pathname bin");
    }
    // A chain can visit each bin at most once, so more steps than there are bins means it loops.
    // With 2 blocks of 4 bins, the ninth step throws.
    if (++steps > static_cast<std::int64_t>(file.binBlocks.size()) * file.BinsPerBlock()) {
        throw file.Damaged("the pathname bins link in a circle");
    }
    return next;
}

void ScanBin(std::span<const std::int64_t> words, std::int64_t address, Catalog& catalog) {
    const auto binSize = static_cast<std::int64_t>(words.size());
    BinState bin;
    bin.address = address;
    bin.link = words.back();
    std::int64_t position = 0;
    while (position < binSize - 2 && words[static_cast<std::size_t>(position)] != 0) {
        const std::int64_t entryWords = EntryWords(words, position);
        if (entryWords == 0) {
            catalog.problems.push_back("the pathname bin at " + std::to_string(address) +
                                       " is damaged (entry at word " + std::to_string(position) +
                                       ")");
            bin.damaged = true;
            break;
        }
        const auto at = [&](std::int64_t word) {
            return words[static_cast<std::size_t>(position + word)];
        };
        // The bin records the index its entry is about to take in catalog.entries.
        bin.entries.push_back(catalog.entries.size());
        catalog.entries.push_back({EntryPathname(words, position),
                                   at(kEntryHash),
                                   at(kEntryStatus),
                                   at(kEntryInfoAddress)});
        position += entryWords;
    }
    // The words after the last entry, up to but not including the link word, must all be zero. A
    // damaged bin's tail is not examined and counts as zero.
    bin.zeroTail =
        bin.damaged ||
        std::all_of(words.begin() + position, words.end() - 1, [](auto word) { return word == 0; });
    catalog.bins.push_back(std::move(bin));
}

} // namespace

std::int64_t EntryWords(std::span<const std::int64_t> bin, std::int64_t position) {
    const auto binSize = static_cast<std::int64_t>(bin.size());
    // The entry's fixed words must end before the bin's last word, which holds the link.
    if (position + kEntryFixedWords >= binSize - 1) {
        return 0;
    }
    const std::int64_t lengthWord = bin[static_cast<std::size_t>(position + kEntryLength)];
    const std::int64_t length = Low(lengthWord);
    const std::int64_t pathWords = High(lengthWord);
    // The low half of the length word is the pathname's length in characters, and the high half is
    // the number of words it takes. Both must agree through PathWords, and the pathname must stop
    // short of the link word.
    if (length < 1 || length > kMaxEntryPathname || pathWords != PathWords(length) ||
        position + kEntryFixedWords + pathWords > binSize - 1) {
        return 0;
    }
    return kEntryFixedWords + pathWords;
}

std::string EntryPathname(std::span<const std::int64_t> bin, std::int64_t position) {
    const auto length =
        static_cast<std::size_t>(Low(bin[static_cast<std::size_t>(position + kEntryLength)]));
    std::string pathname(length, '\0');
    // Copies the pathname bytes straight out of the packed words, relying on EntryWords having
    // checked that the length fits the bin.
    std::memcpy(pathname.data(), bin.data() + position + kEntryPathname, length);
    return pathname;
}

std::optional<EntryRef> FindEntry(const FileWords& file, std::string_view pathname) {
    // The full pathname hash is compared with each entry's stored hash, while the table hash,
    // bounded by the header's maximum hash, picks the chain.
    const std::int64_t hash = PathnameHash(pathname);
    std::int64_t bin = ChainStart(file, TableHash(pathname, file.header[kMaxHash]));
    std::int64_t steps = 0;
    while (bin != 0) {
        const std::vector<std::int64_t> words = file.ReadWords(bin, file.BinSize());
        std::optional<EntryRef> found;
        WalkBin(file, words, bin, [&](std::int64_t position) {
            const auto at = [&](std::size_t word) {
                return words[static_cast<std::size_t>(position) + word];
            };
            const std::int64_t status = at(kEntryStatus);
            // Only the first match is kept, and only entries of status 1 or 0 qualify. The hash,
            // status and length tests run before the pathname is copied and compared with case
            // ignored.
            if (!found && at(kEntryHash) == hash && (status == 1 || status == 0) &&
                Low(at(kEntryLength)) == static_cast<std::int32_t>(pathname.size()) &&
                SamePathname(EntryPathname(words, position), pathname)) {
                found = EntryRef{bin, position, at(kEntryInfoAddress), at(kEntryTypeAndCatalog)};
            }
        });
        if (found) {
            return found;
        }
        bin = NextBin(file, words, bin, steps);
    }
    return std::nullopt;
}

Chain ChainFor(const FileWords& file, std::int64_t tableHash) {
    Chain chain;
    chain.firstBin = ChainStart(file, tableHash);
    std::int64_t bin = chain.firstBin;
    std::int64_t steps = 0;
    while (bin != 0) {
        const std::vector<std::int64_t> words = file.ReadWords(bin, file.BinSize());
        const std::int64_t free =
            WalkBin(file, words, bin, [&](std::int64_t /*position*/) { ++chain.entryCount; });
        const std::int64_t next = NextBin(file, words, bin, steps);
        // Only the bin with no link sets the append point, so an empty chain leaves lastBin and
        // freePosition at 0; entryCount sums every bin.
        if (next == 0) {
            chain.lastBin = bin;
            chain.freePosition = free;
            chain.zeroTail = std::all_of(
                words.begin() + free, words.end() - 1, [](auto word) { return word == 0; });
        }
        bin = next;
    }
    return chain;
}

Catalog WalkCatalog(const FileWords& file) {
    Catalog catalog;
    const std::int64_t binSize = file.BinSize();
    const std::int64_t blockWords = file.BlockWords();
    std::int64_t block = file.header[kFirstBinBlock];
    std::int64_t linkAddress = kFirstBinBlock;
    while (block != 0) {
        // The block must start no earlier than the first bin block and leave room for a whole
        // block before the end-of-file address.
        if (block < file.header[kFirstBinBlock] || block > file.EofAddress() - blockWords) {
            catalog.problems.push_back("the bin block link at " + std::to_string(linkAddress) +
                                       " points outside the file (" + std::to_string(block) + ")");
            break;
        }
        // A block overlapping any block already read means the links have turned back, and
        // following them would loop forever.
        const bool overlaps =
            std::any_of(catalog.blocks.begin(), catalog.blocks.end(), [&](std::int64_t other) {
                return block < other + blockWords && other < block + blockWords;
            });
        if (overlaps) {
            catalog.problems.push_back("the bin block link at " + std::to_string(linkAddress) +
                                       " leads back into the bin blocks");
            break;
        }
        // overlay.End() is divided by 8 so that it compares in 8-byte words.
        if (block + blockWords > file.overlay.End() / 8) {
            catalog.problems.push_back("the bin block at " + std::to_string(block) +
                                       " runs past the end of the file");
            break;
        }
        const std::vector<std::int64_t> words = file.ReadWords(block, blockWords);
        for (std::int64_t b = 0; b < file.BinsPerBlock(); ++b) {
            ScanBin(std::span(words).subspan(static_cast<std::size_t>(b * binSize),
                                             static_cast<std::size_t>(binSize)),
                    block + b * binSize,
                    catalog);
        }
        catalog.blocks.push_back(block);
        // The block's last word links to the next block, and its address is kept for the message
        // if that link is bad. For example, a 500-word block at 2000 has its link at 2499.
        linkAddress = block + blockWords - 1;
        block = words.back();
    }
    return catalog;
}

std::vector<std::string> AllPathnames(const FileWords& file) {
    std::vector<std::string> pathnames;
    for (const CatalogEntry& entry : WalkCatalog(file).entries) {
        // Entries of other statuses are skipped here but stay in the catalog.
        if (entry.status == kLiveStatus) {
            pathnames.push_back(entry.pathname);
        }
    }
    return pathnames;
}

} // namespace hecdss::detail
