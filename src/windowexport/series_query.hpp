#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/date_time.hpp"

namespace rill::windowexport {

// DSID items shorter than this are reported as not found without asking the database.
inline constexpr std::size_t kShortestDsidItem = 3;

// Throws RunError unless the item is a whole number (an optional sign, then digits), so that
// nothing else is ever pasted into a query.
void CheckDsidItem(std::string_view item);
// Throws RunError unless the name is letters, digits and underscores, or two such names joined
// by one "." (schema.table).
void CheckTableName(std::string_view tableName);

// The DSID a checked item stands for, or nullopt when it is beyond 64 bits (it is then
// pasted into the query as the digits it is).
std::optional<std::int64_t> DsidNumber(std::string_view item);

// The query for the description of one series in rsite; `dsid` is the item or a "?" marker.
std::string SiteQueryText(std::string_view dsid);

// The table the values of a series are read from in the text report: daily values for the
// data types 10, 11 and 27, whatever table was asked for.
std::string QueryTable(const std::string& tableName, std::int16_t datatypeId);

// The minute a window end stands for: its date and time with the seconds dropped (the unit-value
// start, 60.48 s after midnight, stands for 00:01).
DateTime MinuteShown(DateTime value);

// The data query of one series, between two date-time literals in the connected database's
// own form (they compare correctly with its date-time columns whatever its date settings).
// "?" markers in place of the item and the literals make the text that is compiled once per
// table and run for each series.
std::string DataQueryText(std::string_view queryTable,
                          std::string_view dsid,
                          std::string_view startLiteral,
                          std::string_view endLiteral);

} // namespace rill::windowexport
