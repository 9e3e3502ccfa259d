/*
 * Gives the DSS tests in-memory runs of the dump tool, fixture paths, word-level reads and patches
 * of a DSS file image, a word-by-word comparison of two images and a parser for the library's text
 * listing. Every word address is turned into a byte offset by multiplying by 8, with no bounds
 * check, so callers must keep addresses inside the bytes they pass. DifferingWords asks TimeWords
 * for the addresses of both images that hold write times and leaves those out of the comparison.
 * ParseListing splits lines with Tokens from the fixture-input helpers.
 */
#include "dss_files.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>

#include "hecdss/dss_dump.hpp"
#include "hecdss/dss_time.hpp"
#include "hecdss/dss_values.hpp"

namespace hecdss::test {

// Runs the dump tool against string streams, so a test can check its exit status, standard output
// and error text together without a child process.
DumpResult Dump(const std::vector<std::string>& arguments) {
    std::ostringstream out;
    std::ostringstream err;
    const int status = RunDssDump(arguments, out, err);
    return {status, out.str(), err.str()};
}

std::filesystem::path FixturePath(std::string_view fileName) {
    return std::filesystem::path(RILLFETCH_HECDSS_FIXTURES) / fileName;
}

std::int64_t WordAt(const std::string& bytes, std::int64_t address) {
    std::int64_t word = 0;
    // The caller must keep address * 8 + 8 within bytes.size(); for example, address 3 reads bytes
    // 24 through 31 in the host's byte order.
    std::memcpy(&word, bytes.data() + address * 8, sizeof word);
    return word;
}

void SetWord(std::string& bytes, std::int64_t address, std::int64_t word) {
    std::memcpy(bytes.data() + address * 8, &word, sizeof word);
}

void SetInt(std::string& bytes, std::int64_t address, int half, std::int32_t value) {
    // Half 0 writes bytes address * 8 to address * 8 + 3 and half 1 writes the next four; the rest
    // of the word is left unchanged.
    std::memcpy(bytes.data() + address * 8 + std::int64_t{half} * 4, &value, sizeof value);
}

DssTime At(std::string_view date, std::string_view time) {
    // Both optionals are dereferenced unchecked, so callers must pass a date and time that
    // ParseDate and ParseTimeOfDay accept.
    return {*ParseDate(date), *ParseTimeOfDay(time)};
}

namespace {

// Reads a word the same way as WordAt, but from a string_view, so both images in DifferingWords
// are read without copying.
std::int64_t Word(std::string_view bytes, std::int64_t address) {
    std::int64_t word = 0;
    std::memcpy(&word, bytes.data() + address * 8, sizeof word);
    return word;
}

std::int64_t WordCount(std::string_view bytes) {
    // Trailing bytes beyond a multiple of 8 form no word and are not compared.
    return static_cast<std::int64_t>(bytes.size() / 8);
}

// The words that hold times of writing, found the way a reader finds bins and info blocks.
std::set<std::int64_t> TimeWords(std::string_view bytes) {
    // Header words 12 and 13 are masked for every image, even one too short for the scans below.
    std::set<std::int64_t> words{12, 13};
    const std::int64_t count = WordCount(bytes);
    // The bin and info scans read header words 21 to 24 and search from address 100, so smaller
    // images get only the header mask.
    if (count < 100) {
        return words;
    }
    // Header word 23 gives the words per bin, 21 the bins per block and 24 the first block; the
    // word just after a block's last bin links to the next block, and the walk stops at a
    // non-positive link or one past the end.
    const std::int64_t binSize = Word(bytes, 23);
    const std::int64_t binsPerBlock = Word(bytes, 21);
    for (std::int64_t block = Word(bytes, 24); block > 0 && block + binsPerBlock * binSize < count;
         block = Word(bytes, block + binsPerBlock * binSize)) {
        for (std::int64_t bin = 0; bin < binsPerBlock; ++bin) {
            const std::int64_t base = block + bin * binSize;
            std::int64_t position = 0;
            // Entries fill a bin until a zero word; each takes 7 words plus the byte length in its
            // word 2 rounded up to words, so a length of 20 takes 7 + 3 = 10 words.
            while (position < binSize - 2 && Word(bytes, base + position) != 0) {
                words.insert(base + position + 5);
                const auto length = static_cast<std::int32_t>(Word(bytes, base + position + 2));
                position += 7 + (length + 7) / 8;
            }
        }
    }
    // Every address from 100 on is tried: the fixed tag word, followed by status 1 or 10 and a
    // length from 1 to 392, marks an info block whose words 6 and 11 are masked.
    for (std::int64_t address = 100; address + 11 < count; ++address) {
        const std::int64_t status = Word(bytes, address + 1);
        const std::int64_t length = Word(bytes, address + 2);
        if (Word(bytes, address) == -97534 && (status == 1 || status == 10) && length >= 1 &&
            length <= 392) {
            words.insert(address + 6);
            words.insert(address + 11);
        }
    }
    return words;
}

} // namespace

std::vector<std::int64_t> DifferingWords(std::string_view actual, std::string_view expected) {
    std::set<std::int64_t> masked = TimeWords(expected);
    // The mask is the union of both images' time words, so a time word found in only one layout is
    // still ignored.
    masked.merge(TimeWords(actual));
    std::vector<std::int64_t> differing;
    const std::int64_t common = std::min(WordCount(actual), WordCount(expected));
    for (std::int64_t address = 0; address < common; ++address) {
        if (Word(actual, address) != Word(expected, address) && !masked.contains(address)) {
            differing.push_back(address);
        }
    }
    // Unequal sizes add one address, the first past the common words; for example, 800 and 808
    // bytes give common 100, so 100 is appended.
    if (actual.size() != expected.size()) {
        differing.push_back(common);
    }
    return differing;
}

// A line starting with "PATHNAMES" opens a list that runs to the next empty line, and a line
// starting with "RECORD " starts a record. Later non-empty lines fill the last record, and lines
// before the first record are dropped.
Listing ParseListing(std::string_view text) {
    Listing listing;
    std::istringstream lines{std::string(text)};
    std::string line;
    bool inPathnames = false;
    while (std::getline(lines, line)) {
        // Tokens runs before the section checks, so an unclosed quote throws even on a pathname
        // line.
        const std::vector<std::string> tokens = Tokens(line);
        if (line.rfind("PATHNAMES", 0) == 0) {
            inPathnames = true;
            continue;
        }
        if (inPathnames) {
            if (line.empty()) {
                inPathnames = false;
            } else {
                // The first two characters of each pathname line are dropped, and a one-character
                // line makes substr throw std::out_of_range.
                listing.pathnames.push_back(line.substr(2));
            }
            continue;
        }
        if (line.rfind("RECORD ", 0) == 0) {
            listing.records.push_back({line.substr(7), {}, false, {}});
            continue;
        }
        if (listing.records.empty() || tokens.empty()) {
            continue;
        }
        ListedRecord& record = listing.records.back();
        // "ALL" first marks the record all missing. Six tokens with "pos" second are rejoined with
        // fixed spacing, for example "719  30Jan2009 24:00:00  100". Any other line stores every
        // adjacent token pair, so pairs overlap, and emplace keeps the first value of a repeated
        // key.
        if (tokens[0] == "ALL") {
            record.allMissing = true;
        } else if (tokens.size() == 6 && tokens[1] == "pos") {
            record.valueLines.push_back(tokens[2] + "  " + tokens[3] + " " + tokens[4] + "  " +
                                        tokens[5]);
        } else {
            for (std::size_t i = 0; i + 1 < tokens.size(); ++i) {
                record.fields.emplace(tokens[i], tokens[i + 1]);
            }
        }
    }
    return listing;
}

std::string ListingValue(float value) {
    char buffer[40];
    // %.9g prints enough digits to round-trip a float, so 0.1f prints as 0.100000001.
    std::snprintf(buffer, sizeof buffer, "%.9g", static_cast<double>(value));
    return IsMissing(value) ? "M(" + std::string(buffer) + ")" : std::string(buffer);
}

} // namespace hecdss::test
