#pragma once

// The fixture inputs (.input files): the series that made each fixture DSS file, in runs.
// Used by the tests and by the seed maker of the DSS fuzz targets; no test framework needed.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "hecdss/dss_file.hpp"

namespace hecdss::test {

// The blank-separated words of a line; "double quotes" keep blanks inside a word.
std::vector<std::string> Tokens(std::string_view line);

// One "series ... end" item of a fixture's .input file.
struct InputSeries {
    std::string pathname;
    std::string date;
    std::string time;
    std::string units;
    std::string type;
    std::vector<float> values;
};

// The runs of an .input file ("#@step" markers); a file without markers is one run.
using InputRuns = std::vector<std::vector<InputSeries>>;
InputRuns ParseFixtureInput(std::string_view text);

RegularSeriesInput ToInput(const InputSeries& series);

// Stores every series of the runs, opening and closing the file once per run; a new file gets
// the given layout.
void WriteRuns(const std::filesystem::path& file,
               const InputRuns& runs,
               const NewFileLayout& layout = {});

} // namespace hecdss::test
