/*
 * Converts the values a query returns into the numbers, date-times and text a caller asks for.
 * When the held kind cannot serve, it throws a RunError that names the column. Date-time requests
 * go through AsDateTime and then a calendar range check, and the Value setters reuse storage
 * already held.
 */
#include "dbsession/value.hpp"

#include <charconv>
#include <cmath>

#include "common/run_error.hpp"

namespace rill {

namespace {
[[noreturn]] void Mismatch(std::string_view column, std::string_view what) {
    throw RunError("Type mismatch: column " + std::string(column) + " holds " + std::string(what));
}

// Supplies the words for the mismatch message, giving for example "column Total holds a yes/no
// value".
std::string_view KindName(const Value& value) {
    switch (value.Kind()) {
    case ValueKind::Null:
        return "Null";
    case ValueKind::Text:
        return "text";
    case ValueKind::Integer:
    case ValueKind::Number:
        return "a number";
    case ValueKind::Timestamp:
        return "a date-time";
    case ValueKind::Bool:
        return "a yes/no value";
    case ValueKind::Bytes:
        return "binary data";
    }
    return "an unknown value";
}

// Text that is only blanks gives an empty view, which the callers then refuse.
std::string_view TrimWhite(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}
} // namespace

void Value::SetText(std::string_view text) {
    // Alternative 1 holds text and alternative 6 holds bytes. Assigning into storage already held
    // keeps its capacity from row to row.
    if (auto* held = std::get_if<1>(&data_)) {
        held->assign(text);
    } else {
        data_.emplace<1>(text);
    }
}

void Value::SetBytes(const unsigned char* data, std::size_t size) {
    if (auto* held = std::get_if<6>(&data_)) {
        held->assign(data, data + size);
    } else {
        data_.emplace<6>(data, data + size);
    }
}

double ValueToDouble(const Value& value, std::string_view column) {
    switch (value.Kind()) {
    case ValueKind::Integer:
        return static_cast<double>(value.Integer());
    case ValueKind::Number:
        return value.Number();
    case ValueKind::Timestamp:
        return value.DateTimeValue();
    case ValueKind::Bool:
        // True converts to -1, not 1.
        return value.Bool() ? -1.0 : 0.0;
    case ValueKind::Text: {
        const std::string_view text = TrimWhite(value.Text());
        double result = 0.0;
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), result);
        // The whole trimmed text must parse to a finite number. " 12.5 " gives 12.5, while
        // "12abc", "" and "inf" are refused, and "1e999" fails with an out-of-range code.
        if (ec == std::errc() && end == text.data() + text.size() && !text.empty() &&
            std::isfinite(result)) {
            return result;
        }
        Mismatch(column, "text that is not a number: " + value.Text());
    }
    // Null and Bytes, among other kinds, are refused with their kind name.
    default:
        Mismatch(column, KindName(value));
    }
}

namespace {
DateTime AsDateTime(const Value& value, std::string_view column) {
    switch (value.Kind()) {
    case ValueKind::Timestamp:
        return value.DateTimeValue();
    case ValueKind::Integer:
        // A number is taken directly as a DateTime, with no change of unit.
        return static_cast<double>(value.Integer());
    case ValueKind::Number:
        return value.Number();
    case ValueKind::Text:
        if (const auto parsed = ParseIsoDateTime(TrimWhite(value.Text()))) {
            return *parsed;
        }
        Mismatch(column, "text that is not a date-time: " + value.Text());
    default:
        Mismatch(column, KindName(value));
    }
}
} // namespace

DateTime ValueToDateTime(const Value& value, std::string_view column) {
    const DateTime result = AsDateTime(value, column);
    // The range check also applies to a Timestamp that is already held.
    if (!IsCalendarDateTime(result)) {
        throw RunError("Overflow: column " + std::string(column) +
                       " holds a date-time outside the years 100 to 9999");
    }
    return result;
}

std::string ValueToText(const Value& value, std::string_view column) {
    switch (value.Kind()) {
    case ValueKind::Text:
        return value.Text();
    case ValueKind::Integer:
        return std::to_string(value.Integer());
    case ValueKind::Number: {
        // to_chars with no format gives the shortest text that reads back to the same double, so
        // 0.1 gives "0.1"; 32 bytes hold any such text.
        char buffer[32];
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, value.Number());
        return {buffer, result.ptr};
    }
    case ValueKind::Timestamp:
        return FormatIsoDateTime(value.DateTimeValue());
    default:
        Mismatch(column, KindName(value));
    }
}

} // namespace rill
