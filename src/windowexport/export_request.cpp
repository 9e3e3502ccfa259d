#include "windowexport/export_request.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>

#include "common/run_error.hpp"
#include "common/text.hpp"
#include "platform/platform.hpp"
#include "windowexport/series_query.hpp"

namespace rill::windowexport {

namespace {

struct NumericPrefix {
    std::string number; // empty: the text does not begin with a number
    std::string rest;   // the characters after it, blanks, tabs and line feeds removed
};

// The longest prefix of the form [sign] digits [. digits] [exponent [sign] digits], with
// blanks, tabs and line feeds anywhere ignored.
NumericPrefix SplitNumericPrefix(std::string_view text) {
    std::string compact;
    compact.reserve(text.size());
    for (const char c : text) {
        if (c != ' ' && c != '\t' && c != '\n') {
            compact.push_back(c);
        }
    }
    std::size_t pos = 0;
    std::string number;
    if (pos < compact.size() && (compact[pos] == '+' || compact[pos] == '-')) {
        number.push_back(compact[pos++]);
    }
    bool digits = false;
    while (pos < compact.size() && compact[pos] >= '0' && compact[pos] <= '9') {
        number.push_back(compact[pos++]);
        digits = true;
    }
    if (pos < compact.size() && compact[pos] == '.') {
        number.push_back(compact[pos++]);
        while (pos < compact.size() && compact[pos] >= '0' && compact[pos] <= '9') {
            number.push_back(compact[pos++]);
            digits = true;
        }
    }
    if (!digits) {
        return {{}, compact};
    }
    if (pos < compact.size() && (compact[pos] == 'e' || compact[pos] == 'E' ||
                                 compact[pos] == 'd' || compact[pos] == 'D')) {
        std::size_t expPos = pos + 1;
        std::string exponent = "e";
        if (expPos < compact.size() && (compact[expPos] == '+' || compact[expPos] == '-')) {
            exponent.push_back(compact[expPos++]);
        }
        bool expDigits = false;
        while (expPos < compact.size() && compact[expPos] >= '0' && compact[expPos] <= '9') {
            exponent.push_back(compact[expPos++]);
            expDigits = true;
        }
        if (expDigits) {
            number += exponent;
            pos = expPos;
        }
    }
    return {number, compact.substr(pos)};
}

} // namespace

std::string IgnoredNumericText(std::string_view text) {
    return SplitNumericPrefix(text).rest;
}

double LeadingNumericValue(std::string_view text) {
    const std::string number = SplitNumericPrefix(text).number;
    if (number.empty()) {
        return 0.0;
    }
    const char* begin = number.data();
    if (*begin == '+') {
        ++begin;
    }
    double value = 0.0;
    const auto [end, ec] = std::from_chars(begin, number.data() + number.size(), value);
    (void)end;
    if (ec == std::errc::result_out_of_range) {
        // Out of range either way: too large is an overflow, too small is (nearly) zero. The
        // text holds only digits, '.', 'e' and signs, and the programs keep the C locale.
        value = std::strtod(number.c_str(), nullptr);
        if (std::isinf(value)) {
            throw RunError("Overflow: the number " + number + " is out of range");
        }
    }
    return value;
}

namespace {

// The window's dates must be ones the report and the queries can write with four-digit years:
// 1 January 100 up to the end of 31 December 9999.
// A warning for an offset whose text the reading passes over in part or whole.
std::optional<std::string> OffsetWarning(std::string_view argument, std::string_view word) {
    const std::string_view typed = TrimBlanks(argument);
    const NumericPrefix read = SplitNumericPrefix(typed);
    if (read.rest.empty()) {
        return std::nullopt;
    }
    const std::string start = std::string(word) + " \"" + std::string(typed) + "\"";
    if (read.number.empty()) {
        return start + " holds no number and is read as 0";
    }
    return start + " is read as " + read.number + ": \"" + read.rest +
           "\" after the number is ignored";
}

// A DSID item shorter than three characters is reported as not found without a look-up, so a
// typo there would pass unnoticed where a longer one stops the run.
std::optional<std::string> ShortDsidWarning(std::string_view item) {
    const std::string_view digits =
        !item.empty() && (item[0] == '-' || item[0] == '+') ? item.substr(1) : item;
    if (item.empty() || item.size() >= kShortestDsidItem ||
        (!digits.empty() &&
         std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))) {
        return std::nullopt;
    }
    return "DSID \"" + std::string(item) + "\" is not a whole number; it is reported as not found";
}

void CheckWindowDate(DateTime value, std::string_view argument, std::string_view word) {
    if (!IsCalendarDateTime(value)) {
        throw RunError("Overflow: " + std::string(word) + " " + std::string(TrimBlanks(argument)) +
                       " puts the window outside the years 100 to 9999");
    }
}

} // namespace

ExportRequest ParseExportArguments(std::string_view commandText,
                                   const std::string& programDirectory,
                                   const std::string& defaultOutputPath,
                                   DateTime today) {
    const auto args = SplitAll(commandText, ',');
    if (args.size() < 4) {
        throw RunError("Too few arguments: " + std::to_string(args.size()) +
                       " given, at least 4 needed (table, DSID list, sdate, edate)");
    }
    ExportRequest request;
    request.tableName = std::string(TrimBlanks(args[0]));
    request.dsidList = std::string(TrimBlanks(args[1]));
    request.windowStart = today + LeadingNumericValue(args[2]);
    if (ToLowerAscii(request.tableName) == "runit") {
        request.windowStart += kUnitTableStartShiftDays;
    }
    request.windowEnd = today + LeadingNumericValue(args[3]);
    CheckWindowDate(request.windowStart, args[2], "sdate");
    CheckWindowDate(request.windowEnd, args[3], "edate");
    for (const auto& [argument, word] :
         {std::pair{args[2], "sdate"}, std::pair{args[3], "edate"}}) {
        if (auto warning = OffsetWarning(argument, word)) {
            request.warnings.push_back(std::move(*warning));
        }
    }
    for (const std::string& item : SplitAll(request.dsidList, ' ')) {
        if (auto warning = ShortDsidWarning(item)) {
            request.warnings.push_back(std::move(*warning));
        }
    }
    request.outputPath = defaultOutputPath;
    if (args.size() >= 5) {
        const std::string name(TrimBlanks(args[4]));
        request.remoteName = name;
        if (name.size() >= 4 && EndsWithIgnoreCase(name, ".DSS")) {
            request.runMode = RunMode::Dss;
        }
        request.outputPath =
            platform::IsBareFileName(name) ? platform::JoinPath(programDirectory, name) : name;
        if (args.size() >= 6) {
            request.webPassword = std::string(TrimBlanks(args[5]));
        }
    }
    if (request.runMode == RunMode::Dss) {
        request.dssPath = request.outputPath;
        request.outputPath = defaultOutputPath;
    }
    return request;
}

} // namespace rill::windowexport
