/*
 * Checks a whole DSS file and returns one line per problem found. CheckWholeFile runs CheckAll,
 * which checks the end-of-file mark, walks the catalog and its bins, follows every used hash
 * chain, checks each entry and the record of each live one, compares the live count with the
 * header, and finally scans every word for info blocks the catalog does not reach. All parts
 * append to one shared vector, so a DssError that stops a later part still leaves the earlier
 * lines. Large areas are read in chunks of kChunkWords.
 */
#include "hecdss/dss_file_check.hpp"

#include <algorithm>

#include "hecdss/dss_catalog.hpp"
#include "hecdss/dss_pathname.hpp"
#include "hecdss/dss_record.hpp"

namespace hecdss::detail {
namespace {

// Words read at a time when scanning the file or the hash table, so no single read grows with the
// file.
constexpr std::int64_t kChunkWords = 8192;

// Whether address + ints/2 stays inside a file whose end-of-file word is at eof.
bool AreaInside(std::int64_t address, std::int64_t ints, std::int64_t eof) {
    // ints counts 4-byte integers, so the area spans ints/2 words; comparing with eof - address
    // avoids overflowing address + ints/2. Example: address 100, ints 9, eof 104 gives 4 <= 4,
    // inside.
    return address >= 0 && address <= eof && ints >= 0 && ints / 2 <= eof - address;
}

// The info block checks of the HEC-DSS library: flags, lengths and areas inside the file.
std::string InfoProblem(const FileWords& file, const std::vector<std::int64_t>& info) {
    const std::int64_t eof = file.EofAddress();
    if (info[kStatus] < 0 || info[kStatus] > 20 || info[kPathLength] < 0 ||
        info[kPathLength] >= kMaxInfoPathname) {
        return "its info block has a bad status or pathname length";
    }
    std::int64_t previous = 0;
    // These six addresses must not decrease, and the word after each is taken as that area's
    // length in ints.
    for (const InfoWord word : {kInternalHeaderAddress,
                                kCompressionHeaderAddress,
                                kUserHeaderAddress,
                                kValuesAddress,
                                kSecondArrayAddress,
                                kThirdArrayAddress}) {
        if (info[word] < previous || !AreaInside(info[word], info[word + 1], eof)) {
            return "its info block names areas out of order or past the end of the file";
        }
        previous = info[word];
    }
    if (!AreaInside(info[kValuesAddress], info[kAllocated], eof) || info[kRepresented] < 0 ||
        info[kLogical] < 0 || info[28] < 0 || info[28] > eof || High(info[kTypeAndVersion]) < 0 ||
        Low(info[kTypeAndVersion]) < 0) {
        return "its info block holds a word out of range";
    }
    const std::int32_t type = Low(info[kTypeAndVersion]);
    // A type from 100 to 199 whose tenth internal header int is 1 must also have a compression
    // header.
    if (type >= 100 && type < 200 && info[kInternalHeaderLength] > 9 &&
        info[kCompressionHeaderLength] <= 0 &&
        file.ReadInts(info[kInternalHeaderAddress], 10)[9] == 1) {
        return "its values are compressed without a compression header";
    }
    return {};
}

std::string EntryProblem(const FileWords& file, const CatalogEntry& entry) {
    if (entry.status < 1 || entry.status > 15) {
        return "has the status " + std::to_string(entry.status);
    }
    if (entry.infoAddress < 1 || entry.infoAddress > file.EofAddress()) {
        return "points outside the file";
    }
    const std::int32_t type = Low(entry.typeAndCatalog);
    if (type < 0 || type > 1000 || High(entry.typeAndCatalog) < 0) {
        return "has a bad record type or catalog number";
    }
    // Bytes below 32 and byte 127 count as control characters.
    const bool control = std::any_of(entry.pathname.begin(), entry.pathname.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 32 || byte == 127;
    });
    return control ? "has control characters in its pathname" : "";
}

// Checks one live entry's record: reachable, its info block sound, and read by this library
// when it is a regular-interval series.
std::string RecordProblem(const FileWords& file, const CatalogEntry& entry) {
    // The record is looked up by hashing its pathname rather than trusted from the walk, so an
    // entry seen in a bin but not reached through its chain is reported.
    const auto found = FindEntry(file, entry.pathname);
    if (!found) {
        return "cannot be found through its hash chain";
    }
    const std::int64_t infoAddress = found->infoAddress;
    // The fixed part of the info block must lie between the start of the record area and the
    // end-of-file word.
    if (infoAddress < file.recordArea || infoAddress > file.EofAddress() - kInfoWords) {
        return "has its info block outside the records";
    }
    const std::vector<std::int64_t> fixed = file.ReadWords(infoAddress, kInfoWords);
    const std::int64_t length = fixed[kPathLength];
    // Without the flag, a length in range and room for the pathname words, no info block is taken
    // to start here.
    if (fixed[kInfoFlagWord] != kInfoFlag || length < 1 || length > kMaxInfoPathname ||
        PathWords(length) > file.EofAddress() - infoAddress - kInfoWords) {
        return "has no info block where its entry points";
    }
    const std::vector<std::int64_t> info =
        file.ReadWords(infoAddress, kInfoWords + PathWords(length));
    const std::string stored(reinterpret_cast<const char*>(info.data() + kInfoWords),
                             static_cast<std::size_t>(length));
    if (stored != entry.pathname) {
        return "has an info block that holds another pathname";
    }
    if (std::string problem = InfoProblem(file, info); !problem.empty()) {
        return problem;
    }
    // Only regular float records are read back; an Incompatible error means a record this library
    // does not read and is not counted, while any other error is a problem.
    if (Low(info[kTypeAndVersion]) == kRegularFloatType) {
        try {
            ReadSeriesRecord(file, *found, entry.pathname);
        } catch (const DssError& error) {
            if (error.Kind() != DssOutcomeKind::Incompatible) {
                return "cannot be read: " + std::string(error.what());
            }
        }
    }
    return {};
}

// Every word of the file that opens a live info block must be reached through the catalog,
// or other programs take the file for damaged.
void CheckInfoBlocks(const FileWords& file, std::vector<std::string>& problems) {
    const std::int64_t eof = file.EofAddress();
    // The words the file has, up to its end-of-file word.
    const std::int64_t end = std::min(eof + 1, file.overlay.End() / 8);
    for (std::int64_t at = kHeaderWords; at < end; at += kChunkWords) {
        // Two words of overlap, so that a block opening near the end of a chunk is seen whole.
        const std::vector<std::int64_t> words =
            file.ReadWords(at, std::min(kChunkWords + 2, end - at));
        // i < kChunkWords leaves the overlap words to the next chunk, so no word is tested twice,
        // and i + 2 needs three words in hand.
        for (std::size_t i = 0; i + 2 < words.size() && i < kChunkWords; ++i) {
            const std::int64_t length = words[i + 2];
            // A candidate block start has the flag, a next word of 0 or 1 and a pathname length in
            // range.
            if (words[i] != kInfoFlag || (words[i + 1] != 0 && words[i + 1] != 1) || length < 1 ||
                length > kMaxInfoPathname) {
                continue;
            }
            const std::int64_t address = at + static_cast<std::int64_t>(i);
            if (address + kInfoWords + PathWords(length) > eof) {
                problems.push_back("the info block at " + std::to_string(address) +
                                   " runs past the end of the file");
                continue;
            }
            const std::vector<std::int64_t> pathWords =
                file.ReadWords(address + kInfoWords, PathWords(length));
            const std::string pathname(reinterpret_cast<const char*>(pathWords.data()),
                                       static_cast<std::size_t>(length));
            std::optional<EntryRef> found;
            // A damaged chain is reported by CheckChains; here it only makes the block unreached.
            try {
                found = FindEntry(file, pathname);
            } catch (const DssError&) {
            }
            // The entry found for this pathname must point at this very address; any other copy of
            // an info block with that pathname is reported.
            if (!found || found->infoAddress != address) {
                problems.push_back("the info block at " + std::to_string(address) + " (" +
                                   PrintablePathname(pathname) +
                                   ") is not reached through the catalog");
            }
        }
    }
}

// Every hash chain leads through pathname bins to its end.
void CheckChains(const FileWords& file, std::vector<std::string>& problems) {
    const std::int64_t maxHash = file.header[kMaxHash];
    for (std::int64_t slot = 0; slot < maxHash; slot += kChunkWords) {
        const std::vector<std::int64_t> table = file.ReadWords(
            file.header[kHashTableAddress] + slot, std::min(kChunkWords, maxHash - slot));
        for (std::size_t i = 0; i < table.size(); ++i) {
            if (table[i] == 0) {
                continue;
            }
            try {
                // ChainFor throws on damage; its message is kept and the other slots are still
                // followed.
                ChainFor(file, slot + static_cast<std::int64_t>(i));
            } catch (const DssError& error) {
                problems.emplace_back(error.what());
            }
        }
    }
}

void CheckAll(const FileWords& file, std::vector<std::string>& problems) {
    const std::int64_t eof = file.EofAddress();
    if (eof > file.overlay.End() / 8) {
        problems.emplace_back("it is shorter than its header says");
    } else if (eof + 1 > file.overlay.End() / 8 || file.ReadWord(eof) != kEofFlag) {
        problems.emplace_back("its end-of-file mark is missing");
    }

    const Catalog catalog = WalkCatalog(file);
    problems.insert(problems.end(), catalog.problems.begin(), catalog.problems.end());
    for (const BinState& bin : catalog.bins) {
        // A bin without a zero tail holds nonzero words past its last entry.
        if (!bin.zeroTail) {
            problems.push_back("the pathname bin at " + std::to_string(bin.address) +
                               " holds words after its last entry");
        }
    }

    CheckChains(file, problems);

    std::int64_t live = 0;
    for (const CatalogEntry& entry : catalog.entries) {
        std::string problem = EntryProblem(file, entry);
        // Only entries that pass EntryProblem and are live get their record checked and counted,
        // so damaged entries do not count toward the header's record count.
        if (problem.empty() && entry.status == kLiveStatus) {
            ++live;
            try {
                problem = RecordProblem(file, entry);
            } catch (const DssError& error) {
                problem = std::string("cannot be read: ") + error.what();
            }
        }
        if (!problem.empty()) {
            problems.push_back("the entry of " + PrintablePathname(entry.pathname) + " " + problem);
        }
    }
    if (live != file.header[kRecordCount]) {
        problems.push_back("its header counts " + std::to_string(file.header[kRecordCount]) +
                           " records, its catalog " + std::to_string(live));
    }
    // Run last, since it reads every word of the file.
    CheckInfoBlocks(file, problems);
}

} // namespace

std::vector<std::string> CheckWholeFile(const FileWords& file) {
    // Damage that stops a part of the check is one more problem; the parts before it stand.
    std::vector<std::string> problems;
    // Problems appended before a throw stay in the vector; the error's message becomes the last
    // line.
    try {
        CheckAll(file, problems);
    } catch (const DssError& error) {
        problems.emplace_back(error.what());
    }
    return problems;
}

} // namespace hecdss::detail
