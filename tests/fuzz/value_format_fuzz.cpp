// Value formatting of both programs on any double: RillfetchNOW's report values (the string
// and the in-place forms agree) and RillfetchSQL's numbers (they read back within 15 digits)
// and date-times (formatted or refused as an overflow).
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "common/date_time.hpp"
#include "fuzz_support.hpp"
#include "sqlexport/value_text.hpp"
#include "windowexport/value_format.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    double value = 0;
    std::int16_t datatypeId = 0;
    if (size < sizeof value + sizeof datatypeId) {
        return 0;
    }
    std::memcpy(&value, data, sizeof value);
    std::memcpy(&datatypeId, data + sizeof value, sizeof datatypeId);

    const std::string text = rill::windowexport::FormatValue(value, datatypeId);
    char buffer[rill::windowexport::kFormattedValueCapacity];
    const std::size_t length = rill::windowexport::FormatValueTo(buffer, value, datatypeId);
    if (text != std::string_view(buffer, length)) {
        rill::fuzz::Fail("FormatValue and FormatValueTo disagree on " + text);
    }

    const std::string number = rill::sqlexport::FormatNumber(value);
    if (std::isfinite(value)) {
        // The text reads back as the value, or is the value rounded to 15 digits (read in long
        // double: 15 digits of the largest doubles round past the range of double).
        const long double back = std::strtold(number.c_str(), nullptr);
        const long double exact = value;
        if (std::strtod(number.c_str(), nullptr) != value &&
            !(std::fabs(back - exact) <= std::fabs(exact) * 1e-14L)) {
            rill::fuzz::Fail("FormatNumber gave " + number);
        }
    }
    // The database sessions refuse date-times without a four-digit year before they become
    // values, so only those reach the formatter.
    if (rill::IsCalendarDateTime(value)) {
        rill::sqlexport::FormatDateTime(value);
    }
    return 0;
}
