/*
 * Writes, finds and replays the rollback journal. EncodeJournal lays out each entry as an offset
 * word, a length word and the saved bytes padded to whole words, then the nine-word trailer.
 * FindJournal reads that trailer from the file's last bytes, checks its fields and its checksum,
 * and parses the entries back, rejecting any that do not fit exactly. RollBack writes the saved
 * bytes back and cuts the file to its old length.
 */
#include "hecdss/dss_journal.hpp"

#include <array>
#include <span>

namespace hecdss::detail {
namespace {

// The trailer, in words: mark, old size, new size, creation time, old and new write time,
// number of entries, journal length in bytes (trailer included), checksum.
constexpr std::size_t kTrailerWords = 9;
constexpr std::int64_t kTrailerBytes = kTrailerWords * 8;
constexpr std::string_view kMark = "RFDSSJ01";

// FNV-1a over the journal: enough to tell a whole journal from a torn or stale one.
std::uint64_t Checksum(std::span<const std::byte> bytes) {
    std::uint64_t hash = 14695981039346656037ULL;
    for (const std::byte b : bytes) {
        hash = (hash ^ static_cast<std::uint64_t>(b)) * 1099511628211ULL;
    }
    return hash;
}

std::int64_t WordAt(const Bytes& bytes, std::size_t byteOffset) {
    std::int64_t word = 0;
    std::memcpy(&word, bytes.data() + byteOffset, sizeof word);
    return word;
}

} // namespace

// The write time is the old one if the store died before rewriting the header, and the new one if
// it died after; any other write or creation time means the journal does not apply.
bool Journal::AppliesTo(const Header& header) const {
    return header[kCreationTime] == creationTime &&
           (header[kLastWriteTime] == oldWriteTime || header[kLastWriteTime] == newWriteTime);
}

Bytes EncodeJournal(const Journal& journal) {
    Bytes bytes;
    const auto putWord = [&](std::int64_t word) {
        const auto* raw = reinterpret_cast<const std::byte*>(&word);
        bytes.insert(bytes.end(), raw, raw + sizeof word);
    };
    for (const JournalEntry& entry : journal.entries) {
        putWord(entry.offset);
        putWord(static_cast<std::int64_t>(entry.original.size()));
        bytes.insert(bytes.end(), entry.original.begin(), entry.original.end());
        // A 5-byte entry takes 16 + 8 = 24 bytes, and FindJournal steps over it the same way.
        bytes.resize((bytes.size() + 7) / 8 * 8, std::byte{0});
    }
    putWord(TextWord(kMark));
    putWord(journal.oldSize);
    putWord(journal.newSize);
    putWord(journal.creationTime);
    putWord(journal.oldWriteTime);
    putWord(journal.newWriteTime);
    putWord(static_cast<std::int64_t>(journal.entries.size()));
    // The length counts the entries, the seven trailer words so far and the two still to come; the
    // checksum then covers every byte before it, this word included.
    putWord(static_cast<std::int64_t>(bytes.size()) + 16);
    putWord(static_cast<std::int64_t>(Checksum(bytes)));
    return bytes;
}

std::optional<Journal>
FindJournal(const FileDescriptor& fd, std::int64_t size, const std::string& name) {
    if (size < kTrailerBytes + kHeaderWords * 8) {
        return std::nullopt;
    }
    Bytes trailer(kTrailerBytes);
    ReadAt(fd, trailer, size - kTrailerBytes, name);
    const auto word = [&](std::size_t i) { return WordAt(trailer, i * 8); };
    const std::int64_t length = word(7);
    // The journal must start exactly at the recorded new size, and the old size must lie between
    // one header and the new size. The count may not exceed what 16-byte minimum entries could
    // fill.
    if (word(0) != TextWord(kMark) || length < kTrailerBytes || length > size ||
        word(2) != size - length || word(1) < kHeaderWords * 8 || word(1) > word(2) ||
        word(6) < 0 || word(6) > length / 16) {
        return std::nullopt;
    }
    Bytes bytes(static_cast<std::size_t>(length));
    ReadAt(fd, bytes, size - length, name);
    if (Checksum(std::span(bytes).first(bytes.size() - 8)) !=
        static_cast<std::uint64_t>(WordAt(bytes, bytes.size() - 8))) {
        return std::nullopt;
    }
    Journal journal{word(1), word(2), word(3), word(4), word(5), {}};
    const auto entriesEnd = static_cast<std::size_t>(length - kTrailerBytes);
    std::size_t at = 0;
    for (std::int64_t e = 0; e < word(6); ++e) {
        if (entriesEnd - at < 16) {
            return std::nullopt;
        }
        const std::int64_t offset = WordAt(bytes, at);
        const std::int64_t count = WordAt(bytes, at + 8);
        at += 16;
        // Each entry must lie inside the old file, and its bytes inside the entry area.
        if (offset < 0 || count < 0 || offset > journal.oldSize ||
            count > journal.oldSize - offset || static_cast<std::size_t>(count) > entriesEnd - at) {
            return std::nullopt;
        }
        const auto begin = bytes.begin() + static_cast<std::ptrdiff_t>(at);
        journal.entries.push_back({offset, Bytes(begin, begin + count)});
        at += (static_cast<std::size_t>(count) + 7) / 8 * 8;
    }
    // The entries must fill the area before the trailer exactly, as EncodeJournal lays them out.
    if (at != entriesEnd) {
        return std::nullopt;
    }
    return journal;
}

void RollBack(const FileDescriptor& fd, const Journal& journal, const std::string& name) {
    for (const JournalEntry& entry : journal.entries) {
        WriteAt(fd, entry.original, entry.offset, name);
    }
    // The restored bytes are synced before the truncate, which removes the journal; a crash in
    // between still finds the journal and can roll back again.
    SyncData(fd, name);
    Truncate(fd, journal.oldSize, name);
    SyncData(fd, name);
}

} // namespace hecdss::detail
