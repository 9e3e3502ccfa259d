/*
 * Takes the local date and time, milliseconds included, from GetLocalTime and turns the fields
 * into a DateTime through ToDateTime.
 */
#include <windows.h>

#include "common/date_time.hpp"

namespace rill {

DateTime NowLocal() {
    SYSTEMTIME now{};
    ::GetLocalTime(&now);
    CivilDateTime civil;
    civil.year = now.wYear;
    civil.month = now.wMonth;
    civil.day = now.wDay;
    civil.hour = now.wHour;
    civil.minute = now.wMinute;
    civil.second = now.wSecond;
    civil.millisecond = now.wMilliseconds;
    return ToDateTime(civil);
}

} // namespace rill
