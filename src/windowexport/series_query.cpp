/*
 * Checks the command's items and table names and builds the SQL text they are pasted into. A DSID
 * item must be a signed whole number and a table name plain identifiers; anything else throws
 * RunError before a query is built, because SiteQueryText and DataQueryText join their arguments
 * in without quoting. DsidNumber turns a checked item into a 64-bit value when it fits. QueryTable
 * picks the table to read for a data type, and MinuteShown gives the minute a window end is shown
 * as.
 */
#include "windowexport/series_query.hpp"

#include <algorithm>
#include <charconv>

#include "common/run_error.hpp"

namespace rill::windowexport {

namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

bool IsNameCharacter(char c) {
    return IsDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

bool IsName(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), IsNameCharacter);
}

} // namespace

void CheckDsidItem(std::string_view item) {
    // A sign may come first, but a lone "-" or "+" leaves no digits and is refused.
    const std::string_view digits =
        !item.empty() && (item[0] == '-' || item[0] == '+') ? item.substr(1) : item;
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), IsDigit)) {
        throw RunError("DSID \"" + std::string(item) +
                       "\" is not a whole number; it is not sent to the database");
    }
}

void CheckTableName(std::string_view tableName) {
    const auto dot = tableName.find('.');
    // Only the first dot splits the name, so "a.b.c" puts "b.c" on the right, and IsName rejects
    // it there; a leading or trailing dot leaves an empty side.
    const bool valid = dot == std::string_view::npos
                           ? IsName(tableName)
                           : IsName(tableName.substr(0, dot)) && IsName(tableName.substr(dot + 1));
    if (!valid) {
        throw RunError("Table name \"" + std::string(tableName) +
                       "\" is not a table name (letters, digits and underscores, or schema.table);"
                       " it is not sent to the database");
    }
}

std::optional<std::int64_t> DsidNumber(std::string_view item) {
    // from_chars takes a leading minus but not a plus, so only '+' is stripped here; twenty digits
    // overflow and give nullopt.
    const std::string_view digits = !item.empty() && item[0] == '+' ? item.substr(1) : item;
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || end != digits.data() + digits.size()) {
        return std::nullopt;
    }
    return value;
}

std::string SiteQueryText(std::string_view dsid) {
    std::string text = "Select site_name, datatype_name, unit_name,datatype_id, state, notes "
                       "from rsite where datatype_site_id=";
    text += dsid;
    return text;
}

std::string QueryTable(const std::string& tableName, std::int16_t datatypeId) {
    return datatypeId == 10 || datatypeId == 11 || datatypeId == 27 ? std::string("rday")
                                                                    : tableName;
}

DateTime MinuteShown(DateTime value) {
    CivilDateTime civil = ToCivil(value);
    // Clearing the fields truncates instead of rounding, so 14:05:59 stands for 14:05.
    civil.second = 0;
    civil.millisecond = 0;
    return ToDateTime(civil);
}

std::string DataQueryText(std::string_view queryTable,
                          std::string_view dsid,
                          std::string_view startLiteral,
                          std::string_view endLiteral) {
    std::string text = "select datatype_site_id, date_time, value from ";
    text += queryTable;
    text += " where datatype_site_id=";
    text += dsid;
    text += " and date_time between ";
    text += startLiteral;
    text += " and ";
    text += endLiteral;
    // BETWEEN includes both ends of the window, and the rows come back oldest first.
    text += " order by date_time;";
    return text;
}

} // namespace rill::windowexport
