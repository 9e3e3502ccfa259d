#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/date_time.hpp"

namespace rill::windowexport {

// What a RillfetchNOW run makes: the usage text (no arguments), the text report, or the
// series stored in a DSS file (an output name ending in ".dss") with the log as the text file.
enum class RunMode { Usage, Report, Dss };

// The parsed command line of RillfetchNOW.
struct ExportRequest {
    std::string tableName;
    std::string dsidList;
    DateTime windowStart = 0.0;
    DateTime windowEnd = 0.0;
    std::string outputPath;
    std::string remoteName;
    RunMode runMode = RunMode::Report;
    std::string dssPath;
    std::string webPassword;
    // Text of the arguments that the reading passes over (an offset's characters after its
    // number, a short DSID that is no number), one line each; the run goes on as typed.
    std::vector<std::string> warnings = {};
};

// Start of the unit-value window: 0.0007 day (60.48 s) after the requested start, so that the
// value stamped at the boundary minute belongs to the earlier window.
inline constexpr double kUnitTableStartShiftDays = 0.0007;

// The numeric value at the start of a text: blanks, tabs and line feeds anywhere are ignored,
// "." is the decimal point, a sign and an exponent (E or D) are allowed; a text that does not
// begin with a number gives 0.
double LeadingNumericValue(std::string_view text);

// What LeadingNumericValue passes over in the text, blanks, tabs and line feeds aside: the
// characters after the number, or the whole text when it does not begin with one. Empty when
// every character counts.
std::string IgnoredNumericText(std::string_view text);

// Parses the comma-separated arguments of an export run. `today` is today's date at 00:00;
// throws RunError when fewer than four arguments are given or an offset puts the window outside
// the years 100 to 9999. Text that the reading passes over becomes a warning of the request.
ExportRequest ParseExportArguments(std::string_view commandText,
                                   const std::string& programDirectory,
                                   const std::string& defaultOutputPath,
                                   DateTime today);

} // namespace rill::windowexport
