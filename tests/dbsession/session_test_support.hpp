#pragma once

// Helpers of the database session tests: values shown as text, whole results walked, errors
// caught, long values built.

#include <cstdint>
#include <cstdio>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/date_time.hpp"
#include "common/run_error.hpp"
#include "dbsession/db_session.hpp"
#include "dbsession/value.hpp"

namespace rill::test {

// "Kind:value" for one value, so whole rows compare as text and a failure shows both sides.
inline std::string Show(const Value& value) {
    std::ostringstream out;
    out.precision(17);
    switch (value.Kind()) {
    case ValueKind::Null:
        return "Null";
    case ValueKind::Text:
        return "Text:" + value.Text();
    case ValueKind::Integer:
        out << "Integer:" << value.Integer();
        break;
    case ValueKind::Number:
        out << "Number:" << value.Number();
        break;
    case ValueKind::Timestamp: {
        const CivilDateTime civil = ToCivil(value.DateTimeValue());
        char millis[8];
        std::snprintf(millis, sizeof(millis), ".%03d", civil.millisecond);
        out << "Timestamp:" << FormatIsoDateTime(value.DateTimeValue()) << millis;
        break;
    }
    case ValueKind::Bool:
        out << "Bool:" << (value.Bool() ? "true" : "false");
        break;
    case ValueKind::Bytes: {
        out << "Bytes:";
        for (const unsigned char byte : value.Bytes()) {
            char hex[3];
            std::snprintf(hex, sizeof(hex), "%02x", byte);
            out << hex;
        }
        break;
    }
    }
    return out.str();
}

// Every row of the session's open query, from the current row on.
inline std::vector<std::vector<std::string>> WalkRows(DbSession& session) {
    std::vector<std::vector<std::string>> rows;
    for (; !session.Eof(); session.MoveNext()) {
        std::vector<std::string> row;
        row.reserve(session.FieldCount());
        for (int i = 0; i < session.FieldCount(); ++i) {
            row.push_back(Show(session.Field(i)));
        }
        rows.push_back(row);
    }
    return rows;
}

inline std::vector<std::string> FieldNames(const DbSession& session) {
    std::vector<std::string> names;
    names.reserve(session.FieldCount());
    for (int i = 0; i < session.FieldCount(); ++i) {
        names.push_back(session.FieldName(i));
    }
    return names;
}

// The text of the RunError the action throws; a failure when it throws nothing.
inline std::string ErrorOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const RunError& error) {
        return error.what();
    }
    ADD_FAILURE() << "expected a RunError";
    return {};
}

inline void ExpectMentions(const std::string& message, const std::vector<std::string>& parts) {
    EXPECT_EQ(message.find('\n'), std::string::npos) << message;
    for (const auto& part : parts) {
        EXPECT_NE(message.find(part), std::string::npos) << "'" << part << "' not in: " << message;
    }
}

// Text of `bytes` bytes built from a unit holding a two-byte UTF-8 character, so a value cut
// in the wrong place would show.
inline std::string LongText(std::size_t bytes) {
    static const std::string unit = "Wellspan gauge \xc3\xa9 ";
    std::string text;
    while (text.size() + unit.size() <= bytes) {
        text += unit;
    }
    text.append(bytes - text.size(), 'x');
    return text;
}

inline std::string HexOf(std::size_t bytes, unsigned seed) {
    std::string hex;
    for (std::size_t i = 0; i < bytes; ++i) {
        char pair[3];
        std::snprintf(pair, sizeof(pair), "%02x", static_cast<unsigned>((i * 7 + seed) & 0xff));
        hex += pair;
    }
    return hex;
}

inline Value IntegerValue(std::int64_t n) {
    Value value;
    value.SetInteger(n);
    return value;
}

inline Value TimeValue(int hour) {
    Value value;
    value.SetDateTime(ToDateTime({2024, 3, 10, hour, 0, 0, 0}));
    return value;
}

// Queries with "?" markers on the table of the prepared_rows fixture (named `table`): values of
// each kind select their rows, a date-time value equal to a stored one matches it, a statement run
// again with new values forgets the old ones, two statements take turns, a whole-result count runs
// the statement again with its values, and a wrong number of values is refused.
inline void CheckPreparedQueries(DbSession& session, const std::string& table) {
    const std::string byWindow =
        "SELECT id FROM " + table + " WHERE id >= ? AND taken BETWEEN ? AND ? ORDER BY id";
    const std::string bySite =
        "SELECT id FROM " + table + " WHERE site = ? OR amount = ? ORDER BY id";
    Value north;
    north.SetText("North");
    Value amount;
    amount.SetNumber(3.5);
    struct Case {
        std::string sql;
        std::vector<Value> values;
        std::vector<std::vector<std::string>> ids;
    };
    const std::vector<Case> cases = {
        {byWindow,
         {IntegerValue(1), TimeValue(0), TimeValue(2)},
         {{"Integer:1"}, {"Integer:2"}, {"Integer:3"}}},
        {byWindow, {IntegerValue(2), TimeValue(0), TimeValue(1)}, {{"Integer:2"}}},
        {bySite, {north, amount}, {{"Integer:1"}, {"Integer:3"}}},
        {byWindow, {IntegerValue(1), TimeValue(1), TimeValue(1)}, {{"Integer:2"}}},
        {bySite, {Value(), amount}, {{"Integer:3"}}},
        {byWindow, {IntegerValue(4), TimeValue(0), TimeValue(2)}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sql + " with " + Show(c.values[0]) + ", " + Show(c.values[1]));
        session.OpenQuery(c.sql, c.values);
        EXPECT_EQ(WalkRows(session), c.ids);
        session.CloseQuery();
    }

    const std::vector<Value> all = {IntegerValue(1), TimeValue(0), TimeValue(2)};
    session.OpenQuery(byWindow, all);
    session.MoveNext();
    EXPECT_EQ(session.RecordCount(), 3);
    session.MoveFirst();
    EXPECT_EQ(WalkRows(session),
              (std::vector<std::vector<std::string>>{{"Integer:1"}, {"Integer:2"}, {"Integer:3"}}));
    session.CloseQuery();

    const std::vector<Value> one = {IntegerValue(1)};
    ExpectMentions(ErrorOf([&] { session.OpenQuery(byWindow, one); }), {"takes 3 values, not 1"});
    EXPECT_FALSE(session.QueryIsOpen());
    session.OpenQuery(bySite, std::vector<Value>{north, Value()});
    EXPECT_EQ(WalkRows(session), (std::vector<std::vector<std::string>>{{"Integer:1"}}));
    session.CloseQuery();
}

inline const std::vector<std::size_t> kLongLengths = {0, 1, 4095, 4096, 4097, 70000, 300000};

} // namespace rill::test
