/*
 * Reads the real-time clock and splits its seconds into local fields with localtime_r in the
 * process time zone; milliseconds are truncated from the nanoseconds.
 */
#include <ctime>

#include "common/date_time.hpp"

namespace rill {

DateTime NowLocal() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    std::tm tm{};
    localtime_r(&ts.tv_sec, &tm);
    CivilDateTime civil;
    civil.year = tm.tm_year + 1900;
    civil.month = tm.tm_mon + 1;
    civil.day = tm.tm_mday;
    civil.hour = tm.tm_hour;
    civil.minute = tm.tm_min;
    civil.second = tm.tm_sec;
    civil.millisecond = static_cast<int>(ts.tv_nsec / 1'000'000);
    return ToDateTime(civil);
}

} // namespace rill
