#include "hecdss/dss_words.hpp"

#include <span>

namespace hecdss::detail {

DssError FileWords::Damaged(const std::string& what) const {
    return {DssErrorKind::Corrupt, name + ": " + what};
}

std::vector<std::int64_t> FileWords::ReadWords(std::int64_t address, std::int64_t count) const {
    // Both bounds are checked on their own first, so that the sum cannot overflow.
    if (address < 0 || count < 0 || address > EofAddress() + 1 ||
        count > EofAddress() + 1 - address) {
        throw Damaged("the words " + std::to_string(address) + " (" + std::to_string(count) +
                      " of them) lie outside the file");
    }
    std::vector<std::int64_t> words(static_cast<std::size_t>(count));
    ReadAt(fd, std::as_writable_bytes(std::span(words)), address * 8, name);
    return words;
}

std::int64_t FileWords::ReadWord(std::int64_t address) const {
    return ReadWords(address, 1).front();
}

std::vector<std::int32_t> FileWords::ReadInts(std::int64_t address, std::int64_t count) const {
    if (count == 0) {
        return {};
    }
    if (count < 0 || count > 2 * (EofAddress() + 1)) {
        throw Damaged("an area of " + std::to_string(count) + " ints cannot fit in the file");
    }
    const std::vector<std::int64_t> words = ReadWords(address, CeilHalf(count));
    std::vector<std::int32_t> ints(static_cast<std::size_t>(count));
    std::memcpy(ints.data(), words.data(), ints.size() * 4);
    return ints;
}

bool FileWords::IsBinAddress(std::int64_t address) const {
    for (const std::int64_t block : binBlocks) {
        if (address >= block && address < block + BlockWords() - 1) {
            return (address - block) % BinSize() == 0;
        }
    }
    return false;
}

} // namespace hecdss::detail
