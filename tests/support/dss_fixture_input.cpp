/*
 * Reads a fixture's .input text into runs of regular series and stores them into a DSS file.
 * Tokens splits each line, and ParseFixtureInput collects values between a "series" line and its
 * "end" line, starting a new run at each "#@step" marker. ToInput turns a parsed series into the
 * library's input by parsing its date and time, and WriteRuns stores the runs in order, one open
 * and close of the file per run.
 */
#include "dss_fixture_input.hpp"

#include <optional>
#include <sstream>
#include <stdexcept>

#include "hecdss/dss_time.hpp"
#include "hecdss/dss_values.hpp"

namespace hecdss::test {

// Blanks are spaces, tabs and carriage returns, so CRLF lines split cleanly. A quoted word runs to
// the next quote and loses its quotes, while a quote inside a bare word is kept; the text `"b c"d`
// gives "b c" and then "d".
std::vector<std::string> Tokens(std::string_view line) {
    std::vector<std::string> tokens;
    std::size_t i = 0;
    while (i < line.size()) {
        if (line[i] == ' ' || line[i] == '\t' || line[i] == '\r') {
            ++i;
            continue;
        }
        std::string token;
        if (line[i] == '"') {
            const std::size_t end = line.find('"', i + 1);
            if (end == std::string_view::npos) {
                throw std::runtime_error("unterminated quote in: " + std::string(line));
            }
            token = std::string(line.substr(i + 1, end - i - 1));
            i = end + 1;
        } else {
            while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') {
                token += line[i++];
            }
        }
        tokens.push_back(token);
    }
    return tokens;
}

namespace {

float InputValue(const std::string& token) {
    // "M" stands for the library's missing value; any other token goes through std::stod, which
    // throws when the token is not a number.
    if (token == "M") {
        return kMissingValue;
    }
    return static_cast<float>(std::stod(token));
}

} // namespace

InputRuns ParseFixtureInput(std::string_view text) {
    // The parse starts with one empty run, so text without markers yields exactly one run.
    InputRuns runs(1);
    std::optional<InputSeries> current;
    std::istringstream lines{std::string(text)};
    std::string line;
    while (std::getline(lines, line)) {
        // Markers are checked before the general '#' skip. A marker met while the current run is
        // empty adds nothing, so leading or repeated markers make no empty runs.
        if (line.rfind("#@step", 0) == 0) {
            if (!runs.back().empty()) {
                runs.emplace_back();
            }
            continue;
        }
        if (line.empty() || line[0] == '#') {
            continue;
        }
        const std::vector<std::string> tokens = Tokens(line);
        if (tokens.empty()) {
            continue;
        }
        // Exactly five fields must follow the keyword: pathname, date, time, units and type. A new
        // "series" line replaces an unfinished one without storing it.
        if (tokens[0] == "series") {
            if (tokens.size() != 6) {
                throw std::runtime_error("series needs five fields: " + line);
            }
            current = InputSeries{tokens[1], tokens[2], tokens[3], tokens[4], tokens[5], {}};
        } else if (!current) {
            throw std::runtime_error("values outside a series: " + line);
        } else if (tokens[0] == "end") {
            // Only "end" adds the series to the current run, so a series still open when the text
            // ends is not returned.
            runs.back().push_back(std::move(*current));
            current.reset();
        } else if (tokens[0] == "gen") {
            // For "gen count start step", start and step are first rounded to float and then value
            // i is start + i * step; "gen 3 0.5 0.25" gives 0.5, 0.75 and 1. Missing fields make
            // at() throw.
            const int count = std::stoi(tokens.at(1));
            const double start = static_cast<float>(std::stod(tokens.at(2)));
            const double step = static_cast<float>(std::stod(tokens.at(3)));
            for (int i = 0; i < count; ++i) {
                current->values.push_back(static_cast<float>(start + i * step));
            }
        } else if (tokens[0] == "rep") {
            // For "rep count value", count copies of one value are appended; the value may be "M".
            const int count = std::stoi(tokens.at(1));
            current->values.insert(
                current->values.end(), static_cast<std::size_t>(count), InputValue(tokens.at(2)));
        } else {
            // Any other line inside a series is a plain list of values, appended in order.
            for (const std::string& token : tokens) {
                current->values.push_back(InputValue(token));
            }
        }
    }
    return runs;
}

RegularSeriesInput ToInput(const InputSeries& series) {
    const auto julian = ParseDate(series.date);
    const auto seconds = ParseTimeOfDay(series.time);
    // An unparsable date or time throws here, before anything reaches the file.
    if (!julian || !seconds) {
        throw std::runtime_error("bad date or time in fixture input: " + series.date + " " +
                                 series.time);
    }
    return {series.pathname, {*julian, *seconds}, series.values, series.units, series.type};
}

void WriteRuns(const std::filesystem::path& file,
               const InputRuns& runs,
               const NewFileLayout& layout) {
    // Each run opens and closes the file on its own, so a later run finds the file exactly as the
    // earlier runs left it.
    for (const auto& run : runs) {
        DssFile dss = DssFile::Open(file, {.newFileLayout = layout});
        for (const InputSeries& series : run) {
            // The first refused store ends the whole write with an exception naming the pathname.
            if (!dss.StoreRegularSeries(ToInput(series)).Succeeded()) {
                throw std::runtime_error("store refused: " + series.pathname);
            }
        }
        dss.Close();
    }
}

} // namespace hecdss::test
