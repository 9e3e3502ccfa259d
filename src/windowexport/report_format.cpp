/*
 * Turns a DateTime into the report's text forms. Each function splits the value into calendar
 * fields once, then appends fixed-width pieces: two-digit fields, a 12-hour clock with AM or PM,
 * and a four-digit year, joined to the day and month names from the shared tables.
 */
#include "windowexport/report_format.hpp"

#include <cstdio>

namespace rill::windowexport {

namespace {
void AppendTwoDigits(std::string& out, int value) {
    // Only the last two decimal digits are kept, so 123 would show as "23"; days, hours and
    // minutes always fit.
    out.push_back(static_cast<char>('0' + value / 10 % 10));
    out.push_back(static_cast<char>('0' + value % 10));
}

void AppendClock(std::string& out, const CivilDateTime& civil) {
    // Hours 0 and 12 both show as 12, so 00:05 gives "12:05AM" and 14:15 gives "02:15PM".
    const int hour12 = civil.hour % 12 == 0 ? 12 : civil.hour % 12;
    AppendTwoDigits(out, hour12);
    out.push_back(':');
    AppendTwoDigits(out, civil.minute);
    out += civil.hour < 12 ? "AM" : "PM";
}

void AppendYear(std::string& out, int year) {
    char buffer[16];
    // %04d zero-pads short years, so year 987 is written as "0987".
    std::snprintf(buffer, sizeof buffer, "%04d", year);
    out += buffer;
}
} // namespace

std::string FormatLongDateTime(DateTime value) {
    const CivilDateTime civil = ToCivil(value);
    std::string out(DayName(DayOfWeek(civil)));
    out += ", ";
    out += MonthAbbrev(civil.month);
    out.push_back(' ');
    AppendTwoDigits(out, civil.day);
    out += ", ";
    AppendYear(out, civil.year);
    out.push_back(' ');
    AppendClock(out, civil);
    return out;
}

std::string FormatClockTime(DateTime value) {
    std::string out;
    AppendClock(out, ToCivil(value));
    return out;
}

std::string FormatShortDate(DateTime value) {
    const CivilDateTime civil = ToCivil(value);
    std::string out(MonthAbbrev(civil.month));
    out.push_back('-');
    AppendTwoDigits(out, civil.day);
    out.push_back('-');
    AppendYear(out, civil.year);
    return out;
}

} // namespace rill::windowexport
