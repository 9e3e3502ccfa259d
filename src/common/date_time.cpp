/*
 * Converts between calendar fields and DateTime day counts, where the whole part counts days from
 * 1899-12-30 and the fraction is the time of day. It also reads and writes the ISO text form.
 * Calendar arithmetic goes through std::chrono sys_days, so dates are proleptic Gregorian.
 * ToDateTime and ToCivil are the two directions that the parsing, formatting, weekday and
 * date-part functions build on. ToCivil expects a value that IsCalendarDateTime accepts.
 */
#include "common/date_time.hpp"

#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>

namespace rill {

namespace {

// 24 × 60 × 60 × 1000; the time of day is measured in whole milliseconds against it.
constexpr long long kMsPerDay = 86'400'000;

// Day 0 of the date-time values.
constexpr std::chrono::sys_days kZeroDate{std::chrono::year{1899} / std::chrono::December / 30};

// A day count from kZeroDate as a calendar date: -1 gives 1899-12-29.
std::chrono::year_month_day CivilDate(long long daysSinceZero) {
    return std::chrono::year_month_day{kZeroDate + std::chrono::days{daysSinceZero}};
}

// Reads exactly count decimal digits starting at pos into value. Returns false when the text is
// too short or any character is not a digit, and value is then left partly built.
bool ReadDigits(std::string_view text, std::size_t pos, std::size_t count, int& value) {
    if (pos + count > text.size()) {
        return false;
    }
    value = 0;
    for (std::size_t i = pos; i < pos + count; ++i) {
        const char c = text[i];
        if (c < '0' || c > '9') {
            return false;
        }
        value = value * 10 + (c - '0');
    }
    return true;
}

// Finds the month's length through its last day, so 2000-02 gives 29 and 1900-02 gives 28. The
// month must already be 1..12.
int DaysInMonth(int year, int month) {
    const std::chrono::year_month_day_last last{std::chrono::year{year} /
                                                std::chrono::month{static_cast<unsigned>(month)} /
                                                std::chrono::last};
    return static_cast<int>(static_cast<unsigned>(last.day()));
}

} // namespace

// Expects a valid date; ParseIsoDateTime checks the month and day before calling here. For
// example, 1900-01-01 gives 2.
long long DaysFromCivil(int year, int month, int day) {
    const std::chrono::sys_days date{std::chrono::year{year} /
                                     std::chrono::month{static_cast<unsigned>(month)} /
                                     std::chrono::day{static_cast<unsigned>(day)}};
    return (date - kZeroDate).count();
}

// The time fields are summed into milliseconds and divided by a day, so 1900-01-01 18:00 gives 2 +
// 0.75 = 2.75.
DateTime ToDateTime(const CivilDateTime& civil) {
    const auto days = static_cast<double>(DaysFromCivil(civil.year, civil.month, civil.day));
    const double fraction =
        (((civil.hour * 60.0 + civil.minute) * 60.0 + civil.second) * 1000.0 + civil.millisecond) /
        static_cast<double>(kMsPerDay);
    // Before 1899-12-30 the fraction still counts forward from midnight but the sign of the
    // whole value is negative: -1.25 is 29 Dec 1899 06:00.
    return days < 0 ? days - fraction : days + fraction;
}

// The bounds are worked out once, on the first call. The upper bound is exclusive, so any time on
// 31 December 9999 still passes.
bool IsCalendarDateTime(DateTime value) {
    static const auto kFirstDay = static_cast<double>(DaysFromCivil(100, 1, 1));
    static const auto kDayAfterLastDay = static_cast<double>(DaysFromCivil(10000, 1, 1));
    // Before 1899 the whole part counts days back and the fraction still runs forward, so the
    // first day takes values from kFirstDay down to (not including) kFirstDay - 1.
    return value > kFirstDay - 1.0 && value < kDayAfterLastDay;
}

// Splits at the truncated whole part and takes the fraction's absolute value, so -1.25 gives whole
// -1 (29 December 1899) and 21,600,000 ms (06:00), matching the sign rule of ToDateTime.
CivilDateTime ToCivil(DateTime value) {
    double whole = std::trunc(value);
    double fraction = std::fabs(value - whole);
    auto ms = static_cast<long long>(std::llround(fraction * static_cast<double>(kMsPerDay)));
    // A fraction within half a millisecond of 1 rounds to a whole day. For example, 2.9999999999
    // becomes 00:00 on day 3, and -1.9999999999 becomes day 0.
    if (ms >= kMsPerDay) {
        ms -= kMsPerDay;
        // The time of day rounded up to midnight: the next calendar day, whatever the sign.
        whole += 1.0;
    }
    CivilDateTime civil;
    const std::chrono::year_month_day date = CivilDate(static_cast<long long>(whole));
    civil.year = static_cast<int>(date.year());
    civil.month = static_cast<int>(static_cast<unsigned>(date.month()));
    civil.day = static_cast<int>(static_cast<unsigned>(date.day()));
    // ms is below one day here, so hour stays within 0..23.
    civil.hour = static_cast<int>(ms / 3'600'000);
    civil.minute = static_cast<int>(ms / 60'000 % 60);
    civil.second = static_cast<int>(ms / 1000 % 60);
    civil.millisecond = static_cast<int>(ms % 1000);
    return civil;
}

// c_encoding numbers Sunday as 0, which matches the header's 0..6 order.
int DayOfWeek(const CivilDateTime& civil) {
    const std::chrono::weekday day{std::chrono::sys_days{
        std::chrono::year{civil.year} / std::chrono::month{static_cast<unsigned>(civil.month)} /
        std::chrono::day{static_cast<unsigned>(civil.day)}}};
    return static_cast<int>(day.c_encoding());
}

// Goes through ToCivil, so rounding to the millisecond can move a time just before midnight onto
// the next day.
int DayOfWeek(DateTime value) {
    return DayOfWeek(ToCivil(value));
}

DateTime TodayLocal() {
    return DatePart(NowLocal());
}

// Rebuilds the day count from the rounded calendar date instead of truncating: -1.25 gives -1 and
// 2.9999999999 gives 3.
DateTime DatePart(DateTime value) {
    const CivilDateTime civil = ToCivil(value);
    return static_cast<double>(DaysFromCivil(civil.year, civil.month, civil.day));
}

// at throws std::out_of_range for a number outside 0..6.
std::string_view DayName(int dayOfWeek) {
    static constexpr std::array<std::string_view, 7> kNames{
        "Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
    return kNames.at(static_cast<std::size_t>(dayOfWeek));
}

// The first three letters of the full name, e.g. "Wed".
std::string_view DayAbbrev(int dayOfWeek) {
    return DayName(dayOfWeek).substr(0, 3);
}

// month is 1..12; at throws std::out_of_range otherwise.
std::string_view MonthAbbrev(int month) {
    static constexpr std::array<std::string_view, 12> kNames{
        "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    return kNames.at(static_cast<std::size_t>(month - 1));
}

// Reads by fixed positions: the date fills characters 0..9 and an optional time starts at 10 with
// its separator, then HH:MM, then :SS, then a fraction of any length. A date alone gives 00:00
// from CivilDateTime's defaults.
std::optional<DateTime> ParseIsoDateTime(std::string_view text) {
    CivilDateTime civil;
    if (text.size() < 10 || text[4] != '-' || text[7] != '-' ||
        !ReadDigits(text, 0, 4, civil.year) || !ReadDigits(text, 5, 2, civil.month) ||
        !ReadDigits(text, 8, 2, civil.day)) {
        return std::nullopt;
    }
    // The month is range-checked first, and the || stops before DaysInMonth sees a month out of
    // range.
    if (civil.month < 1 || civil.month > 12 || civil.day < 1 ||
        civil.day > DaysInMonth(civil.year, civil.month)) {
        return std::nullopt;
    }
    std::size_t pos = 10;
    if (pos < text.size()) {
        // The size check guards the direct read of text[pos + 3]; "2024-03-05 14" fails here.
        if ((text[pos] != ' ' && text[pos] != 'T') || text.size() < pos + 6 ||
            !ReadDigits(text, pos + 1, 2, civil.hour) || text[pos + 3] != ':' ||
            !ReadDigits(text, pos + 4, 2, civil.minute)) {
            return std::nullopt;
        }
        pos += 6;
        if (pos < text.size()) {
            if (text[pos] != ':' || !ReadDigits(text, pos + 1, 2, civil.second)) {
                return std::nullopt;
            }
            pos += 3;
            if (pos < text.size()) {
                if (text[pos] != '.') {
                    return std::nullopt;
                }
                // Digits are weighted 100, 10, 1, 0.1 and so on, so ".1234" sums to 123.4 and
                // rounds to 123 ms.
                double scale = 100.0;
                double ms = 0.0;
                for (++pos; pos < text.size(); ++pos) {
                    const char c = text[pos];
                    if (c < '0' || c > '9') {
                        return std::nullopt;
                    }
                    ms += (c - '0') * scale;
                    scale /= 10.0;
                }
                civil.millisecond = static_cast<int>(std::lround(ms));
                // ".9996" rounds to 1000, which is held at 999 so the second does not carry over.
                if (civil.millisecond >= 1000) {
                    civil.millisecond = 999;
                }
            }
        }
        // Only reached when a time was given; the date fields were checked above.
        if (civil.hour > 23 || civil.minute > 59 || civil.second > 59) {
            return std::nullopt;
        }
    }
    return ToDateTime(civil);
}

// Milliseconds are dropped, not rounded: 12:00:00.900 prints as 12:00:00.
std::string FormatIsoDateTime(DateTime value) {
    const CivilDateTime c = ToCivil(value);
    // 32 bytes hold the 19 characters a four-digit year produces.
    char buffer[32];
    std::snprintf(buffer,
                  sizeof buffer,
                  "%04d-%02d-%02d %02d:%02d:%02d",
                  c.year,
                  c.month,
                  c.day,
                  c.hour,
                  c.minute,
                  c.second);
    return buffer;
}

} // namespace rill
