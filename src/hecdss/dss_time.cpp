/*
 * Converts between civil dates, julian day numbers and DssTime values made of a julian day plus
 * seconds into it, where a day's end is written as a full day of seconds on that day rather than 0
 * on the next. Regular intervals are found by matching an E-part against a fixed table, and each
 * interval's block length drives BlockStart, NextBlockStart, SlotsInBlock, SlotOf and
 * StandardTimeOfSlot, which map between times and slot indexes within a block. Standardize moves a
 * time to the end of its interval and returns how far before that end the value lay; ValueTime
 * applies that offset back. The D-part and date-time text forms are formatted and parsed here too.
 */
#include "hecdss/dss_time.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>

namespace hecdss {
namespace {

// Three-letter month names indexed by month minus one, used to format D-parts and, compared
// case-insensitively on exactly three letters, to parse dates.
constexpr std::array<std::string_view, 12> kMonthNames = {
    "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Julian day 0 is 31 December 1899.
constexpr std::chrono::sys_days kJulianZero{std::chrono::year{1899} / std::chrono::December / 31};

// Division that rounds toward negative infinity, unlike C++'s truncating /: for FloorDiv(-7, 2), /
// gives -3, and because the remainder is nonzero and the signs differ the result becomes -4.
// Negative totals and month indexes therefore land in the earlier day or year.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) {
        --q;
    }
    return q;
}

// Remainder that takes the sign of b, so FloorMod(-5, 10) is 5 and year -5 falls in the decade
// that starts at -10.
std::int32_t FloorMod(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(a - FloorDiv(a, b) * b);
}

// Casts through unsigned char because std::toupper is undefined for negative values other than
// EOF.
char Upper(char c) {
    return static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
}

// Standard names in matching order; the order decides which name a short spelling gets.
constexpr std::array<Interval, 34> kIntervals = {{
    {"1Year", 31536000, BlockLength::Century, true},
    {"1Month", 2592000, BlockLength::Decade, true},
    {"Semi-Month", 1296000, BlockLength::Year, false},
    {"Tri-Month", 864000, BlockLength::Year, false},
    {"1Week", 604800, BlockLength::Year, false},
    {"1Day", 86400, BlockLength::Year, true},
    {"12Hour", 43200, BlockLength::Month, true},
    {"8Hour", 28800, BlockLength::Month, true},
    {"6Hour", 21600, BlockLength::Month, true},
    {"4Hour", 14400, BlockLength::Month, true},
    {"3Hour", 10800, BlockLength::Month, true},
    {"2Hour", 7200, BlockLength::Month, true},
    {"1Hour", 3600, BlockLength::Month, true},
    {"30Minute", 1800, BlockLength::Month, true},
    {"20Minute", 1200, BlockLength::Month, true},
    {"15Minute", 900, BlockLength::Month, true},
    {"12Minute", 720, BlockLength::Day, true},
    {"10Minute", 600, BlockLength::Day, true},
    {"6Minute", 360, BlockLength::Day, true},
    {"5Minute", 300, BlockLength::Day, true},
    {"4Minute", 240, BlockLength::Day, true},
    {"3Minute", 180, BlockLength::Day, true},
    {"2Minute", 120, BlockLength::Day, true},
    {"1Minute", 60, BlockLength::Day, true},
    {"30Second", 30, BlockLength::Day, false},
    {"20Second", 20, BlockLength::Day, false},
    {"15Second", 15, BlockLength::Day, false},
    {"10Second", 10, BlockLength::Day, false},
    {"6Second", 6, BlockLength::Day, false},
    {"5Second", 5, BlockLength::Day, false},
    {"4Second", 4, BlockLength::Day, false},
    {"3Second", 3, BlockLength::Day, false},
    {"2Second", 2, BlockLength::Day, false},
    {"1Second", 1, BlockLength::Day, false},
}};

// Monthly standard times sit at the end of this day.
std::int32_t LastDayJulian(std::int32_t year, std::int32_t month) {
    return JulianFromDate({year, month, DaysInMonth(year, month)});
}

} // namespace

// Proleptic Gregorian rule from std::chrono: 2000 is leap, 1900 is not.
bool IsLeapYear(std::int32_t year) {
    return std::chrono::year{year}.is_leap();
}

// year_month_day_last gives 29 for February 2000 and 28 for February 1900; month must be 1 to 12.
std::int32_t DaysInMonth(std::int32_t year, std::int32_t month) {
    const std::chrono::year_month_day_last last{std::chrono::year{year} /
                                                std::chrono::month{static_cast<unsigned>(month)} /
                                                std::chrono::last};
    return static_cast<std::int32_t>(static_cast<unsigned>(last.day()));
}

// Counts days from the julian zero through sys_days, so 1 January 1900 gives 1 and earlier dates
// give 0 or negatives. Callers pass a valid day; ParseDate checks it before calling.
std::int32_t JulianFromDate(const CivilDate& date) {
    const std::chrono::sys_days day{std::chrono::year{date.year} /
                                    std::chrono::month{static_cast<unsigned>(date.month)} /
                                    std::chrono::day{static_cast<unsigned>(date.day)}};
    return static_cast<std::int32_t>((day - kJulianZero).count());
}

// Inverse of JulianFromDate, so julian 1 gives 1 January 1900.
CivilDate DateFromJulian(std::int32_t julian) {
    const std::chrono::year_month_day date{kJulianZero + std::chrono::days{julian}};
    return {static_cast<std::int32_t>(date.year()),
            static_cast<std::int32_t>(static_cast<unsigned>(date.month())),
            static_cast<std::int32_t>(static_cast<unsigned>(date.day()))};
}

// A day-end time (a full day of seconds) and 0 seconds on the next day give the same total.
std::int64_t TotalSeconds(const DssTime& time) {
    return static_cast<std::int64_t>(time.julian) * kSecondsPerDay + time.seconds;
}

// Subtracting one before the floor division puts each exact day boundary at the end of the earlier
// day: a total of two full days gives julian 1 with a full day of seconds, not julian 2 at 0, so
// the seconds always lie in 1 to kSecondsPerDay.
DssTime TimeFromTotalSeconds(std::int64_t total) {
    const std::int64_t julian = FloorDiv(total - 1, kSecondsPerDay);
    return {static_cast<std::int32_t>(julian),
            static_cast<std::int32_t>(total - julian * kSecondsPerDay)};
}

// Applies the same day-end rule to a single time: 0 seconds becomes the end of the previous julian
// day.
DssTime NormalizeMidnight(DssTime time) {
    if (time.seconds <= 0) {
        return {time.julian - 1, time.seconds + kSecondsPerDay};
    }
    return time;
}

// Compares only as many characters as the shorter of the text and the name, ignoring case, and
// takes the first table entry that agrees, so "1MON" matches 1Month and "1HOURLY" matches 1Hour.
// Text under four characters is refused, and a match on an entry whose supported flag is false
// returns null at once without trying later names.
const Interval* FindInterval(std::string_view ePart) {
    if (ePart.size() < 4) {
        return nullptr;
    }
    for (const Interval& interval : kIntervals) {
        const std::size_t length = std::min(ePart.size(), interval.name.size());
        bool same = true;
        for (std::size_t i = 0; i < length && same; ++i) {
            same = Upper(ePart[i]) == Upper(interval.name[i]);
        }
        if (same) {
            return interval.supported ? &interval : nullptr;
        }
    }
    return nullptr;
}

// Only 1Month uses decade blocks and only 1Year century blocks in the table, so the block length
// identifies them.
bool IsMonthly(const Interval& interval) {
    return interval.block == BlockLength::Decade;
}

bool IsYearly(const Interval& interval) {
    return interval.block == BlockLength::Century;
}

// For a decade 1987 gives 1 January 1980 and for a century 1 January 1900; FloorMod keeps negative
// years in the right block.
std::int32_t BlockStart(const Interval& interval, std::int32_t julian) {
    const CivilDate date = DateFromJulian(julian);
    switch (interval.block) {
    case BlockLength::Day:
        return julian;
    case BlockLength::Month:
        return JulianFromDate({date.year, date.month, 1});
    case BlockLength::Year:
        return JulianFromDate({date.year, 1, 1});
    case BlockLength::Decade:
        return JulianFromDate({date.year - FloorMod(date.year, 10), 1, 1});
    case BlockLength::Century:
        return JulianFromDate({date.year - FloorMod(date.year, 100), 1, 1});
    }
    return julian;
}

// Expects a start from BlockStart; monthly blocks roll December over into January of the next
// year.
std::int32_t NextBlockStart(const Interval& interval, std::int32_t blockStart) {
    const CivilDate date = DateFromJulian(blockStart);
    switch (interval.block) {
    case BlockLength::Day:
        return blockStart + 1;
    case BlockLength::Month:
        return date.month == 12 ? JulianFromDate({date.year + 1, 1, 1})
                                : JulianFromDate({date.year, date.month + 1, 1});
    case BlockLength::Year:
        return JulianFromDate({date.year + 1, 1, 1});
    case BlockLength::Decade:
        return JulianFromDate({date.year + 10, 1, 1});
    case BlockLength::Century:
        return JulianFromDate({date.year + 100, 1, 1});
    }
    return blockStart + 1;
}

// Months and years have a fixed 120 or 100 slots; other blocks divide their length in seconds by
// the interval, truncating, so a 31-day month of 1Hour gives 744 and a leap year of 1Day gives
// 366.
std::int32_t SlotsInBlock(const Interval& interval, std::int32_t blockStart) {
    switch (interval.block) {
    case BlockLength::Decade:
        return 120;
    case BlockLength::Century:
        return 100;
    default:
        break;
    }
    const std::int64_t days = NextBlockStart(interval, blockStart) - blockStart;
    return static_cast<std::int32_t>(days * kSecondsPerDay / interval.seconds);
}

// Expects a standardized time. A slot's standard time is the end of its interval, hence the minus
// one: with 1Hour, 01:00 on the block's day is slot 0 and that day's end is slot 23. Monthly and
// yearly slots count months or years from the block's first year and ignore the day.
std::int32_t SlotOf(const Interval& interval, std::int32_t blockStart, const DssTime& standard) {
    if (IsMonthly(interval) || IsYearly(interval)) {
        const CivilDate block = DateFromJulian(blockStart);
        const CivilDate date = DateFromJulian(standard.julian);
        if (IsYearly(interval)) {
            return date.year - block.year;
        }
        return 12 * (date.year - block.year) + date.month - 1;
    }
    const std::int64_t sinceStart =
        static_cast<std::int64_t>(standard.julian - blockStart) * kSecondsPerDay + standard.seconds;
    return static_cast<std::int32_t>(sinceStart / interval.seconds - 1);
}

// Inverse of SlotOf: the end of the slot's interval, which for months and years is the end of the
// month's last day or of 31 December.
DssTime StandardTimeOfSlot(const Interval& interval, std::int32_t blockStart, std::int32_t slot) {
    if (IsMonthly(interval) || IsYearly(interval)) {
        const CivilDate block = DateFromJulian(blockStart);
        if (IsYearly(interval)) {
            return {JulianFromDate({block.year + slot, 12, 31}), kSecondsPerDay};
        }
        return {LastDayJulian(block.year + slot / 12, slot % 12 + 1), kSecondsPerDay};
    }
    return TimeFromTotalSeconds(static_cast<std::int64_t>(blockStart) * kSecondsPerDay +
                                (static_cast<std::int64_t>(slot) + 1) * interval.seconds);
}

// count may be negative. For monthly and yearly intervals the result is a day-end on the month's
// last day or on 31 December, whatever day the input had.
DssTime AddIntervals(const Interval& interval, const DssTime& standard, std::int64_t count) {
    if (IsMonthly(interval) || IsYearly(interval)) {
        const CivilDate date = DateFromJulian(standard.julian);
        if (IsYearly(interval)) {
            return {JulianFromDate({static_cast<std::int32_t>(date.year + count), 12, 31}),
                    kSecondsPerDay};
        }
        // A single month index lets FloorDiv borrow years: January 2000 minus one month is index
        // 23999, giving year 1999, month 12.
        const std::int64_t monthIndex =
            static_cast<std::int64_t>(date.year) * 12 + (date.month - 1) + count;
        return {LastDayJulian(
                    static_cast<std::int32_t>(FloorDiv(monthIndex, 12)),
                    static_cast<std::int32_t>(monthIndex - FloorDiv(monthIndex, 12) * 12) + 1),
                kSecondsPerDay};
    }
    return TimeFromTotalSeconds(TotalSeconds(standard) + count * interval.seconds);
}

// Returns the end of the interval holding the time and the seconds it lay past that interval's
// start, 0 when it was already at the end.
StandardizedTime Standardize(const Interval& interval, DssTime time) {
    time = NormalizeMidnight(time);
    const CivilDate date = DateFromJulian(time.julian);
    if (IsMonthly(interval)) {
        // Any day from the 28th in February, or from the 30th in other months, counts as the
        // month's end with offset 0; otherwise the offset is the time since the month's start,
        // e.g. 14 days and 6 hours for 15 March 06:00.
        const bool atMonthEnd = date.month == 2 ? date.day >= 28 : date.day >= 30;
        const std::int32_t offset = atMonthEnd ? 0 : (date.day - 1) * kSecondsPerDay + time.seconds;
        return {{LastDayJulian(date.year, date.month), kSecondsPerDay}, offset};
    }
    if (IsYearly(interval)) {
        std::int32_t offset = 0;
        if (!(date.month == 12 && date.day == 31)) {
            // From March on in a leap year one day is removed, so 1 March is day 59 in every year
            // and the offset counts as if 29 February did not exist.
            std::int32_t days = time.julian - JulianFromDate({date.year, 1, 1});
            if (IsLeapYear(date.year) && date.month >= 3) {
                --days;
            }
            offset = days * kSecondsPerDay + time.seconds;
        }
        return {{JulianFromDate({date.year, 12, 31}), kSecondsPerDay}, offset};
    }
    // Every supported interval divides a day evenly, so the offset within the day is the offset
    // within the interval: 10:15 with 1Hour gives 900 and rounds up to 11:00.
    const std::int32_t offset = time.seconds % interval.seconds;
    if (offset == 0) {
        return {time, 0};
    }
    return {TimeFromTotalSeconds(TotalSeconds(time) + interval.seconds - offset), offset};
}

// Inverse of Standardize: rebuilds the time a value was taken at from its standard time and
// offset.
DssTime ValueTime(const Interval& interval, const DssTime& standard, std::int32_t offsetSeconds) {
    if (offsetSeconds == 0) {
        return standard;
    }
    const CivilDate date = DateFromJulian(standard.julian);
    if (IsMonthly(interval)) {
        // The offset counts from second 0 of the month's first day, matching (day - 1) days plus
        // seconds in Standardize.
        const std::int64_t monthStart = JulianFromDate({date.year, date.month, 1});
        return TimeFromTotalSeconds(monthStart * kSecondsPerDay + offsetSeconds);
    }
    if (IsYearly(interval)) {
        // The offset counts days as in a year without 29 February.
        std::int32_t days = offsetSeconds / kSecondsPerDay;
        const std::int32_t rest = offsetSeconds % kSecondsPerDay;
        // Day 59 and later move up one in leap years, stepping over 29 February to undo the day
        // Standardize removed.
        if (IsLeapYear(date.year) && days >= 59) {
            ++days;
        }
        const std::int64_t day = JulianFromDate({date.year, 1, 1}) + days;
        return TimeFromTotalSeconds(day * kSecondsPerDay + rest);
    }
    // Back from the interval's end to its start, then forward by the offset: 11:00 less 3600 plus
    // 900 gives 10:15.
    return TimeFromTotalSeconds(TotalSeconds(standard) - interval.seconds + offsetSeconds);
}

// Two-digit day, three-letter month and a year zero-padded to four digits, so julian 1 gives
// "01Jan1900".
std::string FormatDPart(std::int32_t julian) {
    const CivilDate date = DateFromJulian(julian);
    std::string text;
    text += static_cast<char>('0' + date.day / 10);
    text += static_cast<char>('0' + date.day % 10);
    text += kMonthNames[static_cast<std::size_t>(date.month - 1)];
    std::string year = std::to_string(date.year);
    while (year.size() < 4) {
        year.insert(year.begin(), '0');
    }
    return text + year;
}

// The clock comes from the seconds of the day, so a day-end time prints as 24:00:00 on its own
// day.
std::string FormatDateTime(const DssTime& time) {
    const auto two = [](std::int32_t n) {
        return std::string{static_cast<char>('0' + n / 10), static_cast<char>('0' + n % 10)};
    };
    return FormatDPart(time.julian) + ' ' + two(time.seconds / 3600) + ':' +
           two(time.seconds / 60 % 60) + ':' + two(time.seconds % 60);
}

// Accepts a one- or two-digit day, a month given by exactly three letters in any case and a
// four-digit year, with blanks allowed around and between them, e.g. "5 mar 2001" or "05MAR2001".
// Any other text, such as a full month name or a fifth year digit, leaves characters unread and is
// refused, as is a day outside the month.
std::optional<std::int32_t> ParseDate(std::string_view text) {
    std::size_t i = 0;
    const auto skipBlanks = [&] {
        while (i < text.size() && text[i] == ' ') {
            ++i;
        }
    };
    // Reads at most maxDigits digits from i and fails when fewer than minDigits were read; extra
    // digits are left for the end check to reject.
    const auto number = [&](std::size_t minDigits, std::size_t maxDigits) -> std::optional<int> {
        const std::size_t begin = i;
        int value = 0;
        while (i < text.size() && i - begin < maxDigits &&
               std::isdigit(static_cast<unsigned char>(text[i])) != 0) {
            value = value * 10 + (text[i] - '0');
            ++i;
        }
        if (i - begin < minDigits) {
            return std::nullopt;
        }
        return value;
    };
    skipBlanks();
    const auto day = number(1, 2);
    skipBlanks();
    // Makes sure three characters remain before the month letters are indexed.
    if (!day || i + 3 > text.size()) {
        return std::nullopt;
    }
    int month = 0;
    for (std::size_t m = 0; m < kMonthNames.size(); ++m) {
        const std::string_view name = kMonthNames[m];
        if (Upper(text[i]) == Upper(name[0]) && Upper(text[i + 1]) == Upper(name[1]) &&
            Upper(text[i + 2]) == Upper(name[2])) {
            month = static_cast<int>(m) + 1;
        }
    }
    if (month == 0) {
        return std::nullopt;
    }
    i += 3;
    skipBlanks();
    const auto year = number(4, 4);
    skipBlanks();
    if (!year || i != text.size() || *day < 1 || *day > DaysInMonth(*year, month)) {
        return std::nullopt;
    }
    return JulianFromDate({*year, month, *day});
}

// Takes exactly four digits hhmm after trimming blanks and returns seconds into the day. 2400 is
// the only hour-24 value allowed and gives a full day of seconds, the day-end form used elsewhere,
// while 0000 gives 0.
std::optional<std::int32_t> ParseTimeOfDay(std::string_view text) {
    while (!text.empty() && text.front() == ' ') {
        text.remove_prefix(1);
    }
    while (!text.empty() && text.back() == ' ') {
        text.remove_suffix(1);
    }
    if (text.size() != 4) {
        return std::nullopt;
    }
    for (const char c : text) {
        if (std::isdigit(static_cast<unsigned char>(c)) == 0) {
            return std::nullopt;
        }
    }
    const int hours = (text[0] - '0') * 10 + (text[1] - '0');
    const int minutes = (text[2] - '0') * 10 + (text[3] - '0');
    if (minutes > 59 || hours > 24 || (hours == 24 && minutes != 0)) {
        return std::nullopt;
    }
    return hours * 3600 + minutes * 60;
}

} // namespace hecdss
