// unixODBC's narrow API: its drivers take and give UTF-8, so text passes as it is.
#include <algorithm>
#include <vector>

#include "dbsession/odbc_calls.hpp"

namespace rill::odbc {

namespace {
// The narrow ODBC calls take a non-const SQLCHAR pointer, so callers hand in a copy of their text
// rather than the caller's const string.
SQLCHAR* Chars(std::string& text) {
    return reinterpret_cast<SQLCHAR*>(text.data());
}
} // namespace

// Characters are single bytes of UTF-8 here: values bind as SQL_C_CHAR, parameters pass as
// SQL_VARCHAR, and a terminator takes one byte.
const SQLSMALLINT kCharCType = SQL_C_CHAR;
const SQLSMALLINT kCharSqlType = SQL_VARCHAR;
const std::size_t kCharUnitBytes = 1;

SQLRETURN DriverConnect(SQLHDBC dbc, const std::string& connectionString) {
    std::string text = connectionString;
    // SQL_DRIVER_NOPROMPT makes the driver fail rather than ask for missing settings; the
    // SQLSMALLINT length stays in range because OdbcBackend refuses longer strings before
    // connecting.
    return SQLDriverConnect(dbc,
                            nullptr,
                            Chars(text),
                            static_cast<SQLSMALLINT>(text.size()),
                            nullptr,
                            0,
                            nullptr,
                            SQL_DRIVER_NOPROMPT);
}

SQLRETURN ExecDirect(SQLHSTMT statement, const std::string& sql) {
    std::string text = sql;
    return SQLExecDirect(statement, Chars(text), static_cast<SQLINTEGER>(text.size()));
}

SQLRETURN Prepare(SQLHSTMT statement, const std::string& sql) {
    std::string text = sql;
    return SQLPrepare(statement, Chars(text), static_cast<SQLINTEGER>(text.size()));
}

std::optional<std::string>
DiagnosticRecord(SQLSMALLINT handleType, SQLHANDLE handle, SQLSMALLINT record) {
    // A SQLSTATE is five characters; the extra byte holds its terminator.
    SQLCHAR state[SQL_SQLSTATE_SIZE + 1] = {};
    SQLINTEGER nativeError = 0;
    std::vector<SQLCHAR> message(1024);
    SQLSMALLINT length = 0;
    const auto get = [&] {
        return SQLGetDiagRec(handleType,
                             handle,
                             record,
                             state,
                             &nativeError,
                             message.data(),
                             static_cast<SQLSMALLINT>(message.size()),
                             &length);
    };
    SQLRETURN rc = get();
    // A message longer than the buffer comes back cut, with SQL_SUCCESS_WITH_INFO and its full
    // length: a 1500-byte message gives length 1500, so the buffer grows to 1501 and the record is
    // read again whole.
    if (rc == SQL_SUCCESS_WITH_INFO && length >= static_cast<SQLSMALLINT>(message.size())) {
        message.resize(static_cast<std::size_t>(length) + 1);
        rc = get();
    }
    // SQL_NO_DATA past the last record lands here too, which is how callers know to stop asking.
    if (!SQL_SUCCEEDED(rc)) {
        return std::nullopt;
    }
    // The shown length is clamped to the buffer less its terminator, so a negative or overstated
    // length never reads past the text.
    const auto shown =
        std::min(static_cast<std::size_t>(std::max<SQLSMALLINT>(length, 0)), message.size() - 1);
    return "SQLSTATE " + std::string(reinterpret_cast<const char*>(state)) + ": " +
           std::string(reinterpret_cast<const char*>(message.data()), shown);
}

SQLRETURN DescribeColumn(
    SQLHSTMT statement, SQLUSMALLINT number, std::string& name, SQLSMALLINT& type, SQLULEN& size) {
    std::vector<SQLCHAR> buffer(256);
    SQLSMALLINT length = 0;
    SQLSMALLINT digits = 0;
    SQLSMALLINT nullable = 0;
    const auto describe = [&] {
        return SQLDescribeCol(statement,
                              number,
                              buffer.data(),
                              static_cast<SQLSMALLINT>(buffer.size()),
                              &length,
                              &type,
                              &size,
                              &digits,
                              &nullable);
    };
    SQLRETURN rc = describe();
    // Column names use the same grow-and-retry as diagnostics, starting from 256 bytes.
    if (SQL_SUCCEEDED(rc) && length >= static_cast<SQLSMALLINT>(buffer.size())) {
        buffer.resize(static_cast<std::size_t>(length) + 1);
        rc = describe();
    }
    if (SQL_SUCCEEDED(rc)) {
        name.assign(reinterpret_cast<const char*>(buffer.data()),
                    std::min(static_cast<std::size_t>(std::max<SQLSMALLINT>(length, 0)),
                             buffer.size() - 1));
    }
    return rc;
}

SQLRETURN ColumnTypeName(SQLHSTMT statement, SQLUSMALLINT number, std::string& typeName) {
    // The zeroed buffer keeps the copied name terminated even when the driver writes nothing.
    SQLCHAR buffer[64] = {};
    SQLSMALLINT length = 0;
    const SQLRETURN rc = SQLColAttribute(
        statement, number, SQL_DESC_TYPE_NAME, buffer, sizeof(buffer), &length, nullptr);
    if (SQL_SUCCEEDED(rc)) {
        typeName = reinterpret_cast<const char*>(buffer);
    }
    return rc;
}

SQLRETURN DbmsName(SQLHDBC dbc, std::string& name) {
    SQLCHAR buffer[64] = {};
    SQLSMALLINT length = 0;
    const SQLRETURN rc = SQLGetInfo(dbc, SQL_DBMS_NAME, buffer, sizeof(buffer), &length);
    if (SQL_SUCCEEDED(rc)) {
        name = reinterpret_cast<const char*>(buffer);
    }
    return rc;
}

// unixODBC drivers already give UTF-8, so the view points straight at the data and is valid only
// while that data lives.
std::string_view CharText(const unsigned char* data, std::size_t bytes, std::string& /*scratch*/) {
    return {reinterpret_cast<const char*>(data), bytes};
}

std::string CharData(std::string_view text) {
    return std::string(text);
}

} // namespace rill::odbc
