#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "dss_fixture_input.hpp"
#include "hecdss/dss_file.hpp"
#include "hecdss/dss_time.hpp"
#include "temp_dir.hpp"

namespace hecdss::test {

// What the dump tool printed and returned.
struct DumpResult {
    int status;
    std::string out;
    std::string err;
};
DumpResult Dump(const std::vector<std::string>& arguments);

// A file of tests/fixtures/hecdss.
std::filesystem::path FixturePath(std::string_view fileName);

// A date and time as the DSS pathnames and listings write them ("31JAN2009", "2100").
DssTime At(std::string_view date, std::string_view time);

using rill::test::ReadWholeFile;
using rill::test::WriteWholeFile;

// Gives each test its own directory, removed when the test passes and kept when it fails.
class TempDirTest : public ::testing::Test {
protected:
    rill::test::TempDir temp_;
    std::filesystem::path dir_ = temp_.Path();
};

// The 64-bit word at a word address of a file's bytes, and setting it or one of its two ints
// (int 0 is the low half).
std::int64_t WordAt(const std::string& bytes, std::int64_t address);
void SetWord(std::string& bytes, std::int64_t address, std::int64_t word);
void SetInt(std::string& bytes, std::int64_t address, int half, std::int32_t value);

// Word addresses that differ between two DSS files, ignoring the words that hold write times
// (file header 12 and 13, bin entry word 5, info block words 6 and 11). Different lengths count
// as a difference at the first missing word.
std::vector<std::int64_t> DifferingWords(std::string_view actual, std::string_view expected);

// A record as the library's listing (.txt) shows it.
struct ListedRecord {
    std::string pathname;
    std::map<std::string, std::string> fields; // "version" -> "1", "units" -> "'FT'", ...
    bool allMissing = false;
    std::vector<std::string> valueLines; // "719  30Jan2009 24:00:00  100"
};

struct Listing {
    std::vector<std::string> pathnames;
    std::vector<ListedRecord> records;
};

Listing ParseListing(std::string_view text);

// A value as the listings print it: %.9g, missing values as M(value).
std::string ListingValue(float value);

} // namespace hecdss::test
