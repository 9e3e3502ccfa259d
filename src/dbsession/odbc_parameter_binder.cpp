/*
 * Binds each value of a list to the matching "?" marker of a prepared ODBC statement, after
 * checking that the statement asks for exactly that many values. Each value is copied into its own
 * slot of the member vector, and the driver is given pointers into that slot, so the data must
 * stay there until the statement runs. Driver failures are reported through Check, and unsupported
 * value kinds throw RunError.
 */
#include "dbsession/odbc_parameter_binder.hpp"

#include <algorithm>

#include "common/date_time.hpp"
#include "common/run_error.hpp"
#include "dbsession/odbc_calls.hpp"
#include "dbsession/odbc_check.hpp"

namespace rill::odbc {

// Values go as the driver's own C types; a date-time goes as ISO text for a timestamp
// parameter, which drivers convert themselves, whatever the server's date settings.
void ParameterBinder::Bind(SQLHSTMT statement, std::span<const Value> parameters) {
    SQLSMALLINT expected = 0;
    Check(SQLNumParams(statement, &expected),
          SQL_HANDLE_STMT,
          statement,
          "cannot count the query's values");
    // A count mismatch is refused before any slot is touched.
    if (parameters.size() != static_cast<std::size_t>(expected)) {
        throw RunError("ODBC: the query takes " + std::to_string(expected) + " values, not " +
                       std::to_string(parameters.size()));
    }
    // Resizing can move the slots, so each value's marker is bound again below with its slot's new
    // address.
    parameters_.resize(parameters.size());
    for (std::size_t i = 0; i < parameters.size(); ++i) {
        Parameter& slot = parameters_[i];
        const Value& value = parameters[i];
        SQLSMALLINT cType = SQL_C_CHAR;
        SQLSMALLINT sqlType = SQL_VARCHAR;
        SQLULEN size = 1;
        SQLPOINTER data = nullptr;
        SQLLEN bufferLength = 0;
        // Slots are reused across calls, so an earlier SQL_NULL_DATA must not carry over to a
        // value bound here.
        slot.indicator = 0;
        switch (value.Kind()) {
        case ValueKind::Null:
            slot.indicator = SQL_NULL_DATA;
            break;
        case ValueKind::Integer:
            slot.integer = value.Integer();
            cType = SQL_C_SBIGINT;
            sqlType = SQL_BIGINT;
            // 19 is the digit count of the largest signed 64-bit integer.
            size = 19;
            data = &slot.integer;
            break;
        case ValueKind::Number:
            slot.number = value.Number();
            cType = SQL_C_DOUBLE;
            sqlType = SQL_DOUBLE;
            size = 15;
            data = &slot.number;
            break;
        case ValueKind::Text:
        case ValueKind::Timestamp:
            slot.text = odbc::CharData(value.Kind() == ValueKind::Text
                                           ? value.Text()
                                           : FormatIsoDateTime(value.DateTimeValue()));
            cType = odbc::kCharCType;
            sqlType = value.Kind() == ValueKind::Text
                          ? odbc::kCharSqlType
                          : static_cast<SQLSMALLINT>(SQL_TYPE_TIMESTAMP);
            // The column size counts characters, not bytes: if a unit were 2 bytes, 12 bytes would
            // give 6. Empty text still declares size 1.
            size = std::max<SQLULEN>(slot.text.size() / odbc::kCharUnitBytes, 1);
            // The byte length is passed, so the text needs no terminator, and empty text binds as
            // length 0 rather than as null.
            slot.indicator = static_cast<SQLLEN>(slot.text.size());
            bufferLength = slot.indicator;
            data = slot.text.data();
            break;
        case ValueKind::Bool:
        case ValueKind::Bytes:
            // Markers bound earlier in this call stay bound when this throws.
            throw RunError("ODBC: a query value must be text, a number or a date-time");
        }
        // ODBC numbers markers from 1, and no decimal digits are given for any kind.
        Check(SQLBindParameter(statement,
                               static_cast<SQLUSMALLINT>(i + 1),
                               SQL_PARAM_INPUT,
                               cType,
                               sqlType,
                               size,
                               0,
                               data,
                               bufferLength,
                               &slot.indicator),
              SQL_HANDLE_STMT,
              statement,
              "cannot pass a value to the query");
    }
}

} // namespace rill::odbc
