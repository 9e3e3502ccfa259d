// The wide ODBC API: text crosses it as UTF-16 and is turned into UTF-8 once, here. (The narrow
// API would pass the ANSI code page, and Wine's driver manager does not have it.)
#include <algorithm>
#include <cstring>
#include <cwchar>
#include <vector>

#include "dbsession/odbc_calls.hpp"
#include "files/wide_text.hpp"

namespace rill::odbc {

namespace {
// The casts between SQLWCHAR and wchar_t below read the same bytes as the other type, which holds
// only where both have one size; the build stops if they differ.
static_assert(sizeof(SQLWCHAR) == sizeof(wchar_t));

// Hands the driver manager the string's own storage, so the string must outlive the call it is
// passed to; the callers pass size() as the length, not a terminator.
SQLWCHAR* Units(std::wstring& text) {
    return reinterpret_cast<SQLWCHAR*>(text.data());
}

// Converts exactly count UTF-16 units, so a buffer without a terminator is read no further than
// count.
std::string Utf8(const SQLWCHAR* units, std::size_t count) {
    return wide::ToUtf8(std::wstring_view(reinterpret_cast<const wchar_t*>(units), count));
}

// Clamps a length the driver reported to what the buffer holds without its terminator: a negative
// length gives 0, and with a 256-unit buffer a reported 300 gives 255.
std::size_t Shown(SQLSMALLINT length, std::size_t capacity) {
    return std::min(static_cast<std::size_t>(std::max<SQLSMALLINT>(length, 0)), capacity - 1);
}

// The text in a zeroed buffer up to its terminator: some drivers count the returned length in
// characters where the API says bytes.
template <std::size_t N> std::string TerminatedText(const SQLWCHAR (&buffer)[N]) {
    // Reads at most N - 1 units even when no terminator is found: the 6-unit SQLSTATE buffer
    // yields at most 5.
    return Utf8(buffer, ::wcsnlen(reinterpret_cast<const wchar_t*>(buffer), N - 1));
}
} // namespace

// The character C type, SQL type and unit size the shared ODBC code binds with: UTF-16 here, with
// two-byte units.
const SQLSMALLINT kCharCType = SQL_C_WCHAR;
const SQLSMALLINT kCharSqlType = SQL_WVARCHAR;
const std::size_t kCharUnitBytes = sizeof(SQLWCHAR);

SQLRETURN DriverConnect(SQLHDBC dbc, const std::string& connectionString) {
    // The length is passed in UTF-16 units, which is how the wide calls count text.
    std::wstring text = wide::FromUtf8(connectionString);
    return SQLDriverConnectW(dbc,
                             nullptr,
                             Units(text),
                             static_cast<SQLSMALLINT>(text.size()),
                             nullptr,
                             0,
                             nullptr,
                             SQL_DRIVER_NOPROMPT);
}

SQLRETURN ExecDirect(SQLHSTMT statement, const std::string& sql) {
    std::wstring text = wide::FromUtf8(sql);
    return SQLExecDirectW(statement, Units(text), static_cast<SQLINTEGER>(text.size()));
}

SQLRETURN Prepare(SQLHSTMT statement, const std::string& sql) {
    std::wstring text = wide::FromUtf8(sql);
    return SQLPrepareW(statement, Units(text), static_cast<SQLINTEGER>(text.size()));
}

std::optional<std::string>
DiagnosticRecord(SQLSMALLINT handleType, SQLHANDLE handle, SQLSMALLINT record) {
    // Zeroed, so TerminatedText finds a terminator even if the driver writes no SQLSTATE.
    SQLWCHAR state[SQL_SQLSTATE_SIZE + 1] = {};
    SQLINTEGER nativeError = 0;
    std::vector<SQLWCHAR> message(1024);
    SQLSMALLINT length = 0;
    const auto get = [&] {
        return SQLGetDiagRecW(handleType,
                              handle,
                              record,
                              state,
                              &nativeError,
                              message.data(),
                              static_cast<SQLSMALLINT>(message.size()),
                              &length);
    };
    SQLRETURN rc = get();
    // Success with information and a length at or past the buffer's size means the message was
    // cut; the length then counts the whole text in units, so the buffer grows to it plus a
    // terminator and the record is read again. A 1500-unit message grows the buffer to 1501.
    if (rc == SQL_SUCCESS_WITH_INFO && length >= static_cast<SQLSMALLINT>(message.size())) {
        message.resize(static_cast<std::size_t>(length) + 1);
        rc = get();
    }
    // Any failure, including SQL_NO_DATA for a record number past the last, gives no record;
    // Diagnostics stops its loop on that.
    if (!SQL_SUCCEEDED(rc)) {
        return std::nullopt;
    }
    // The SQLSTATE is read up to its terminator and the message by its clamped length.
    return "SQLSTATE " + TerminatedText(state) + ": " +
           Utf8(message.data(), Shown(length, message.size()));
}

SQLRETURN DescribeColumn(
    SQLHSTMT statement, SQLUSMALLINT number, std::string& name, SQLSMALLINT& type, SQLULEN& size) {
    // 256 units hold most column names; a longer name is read by a second call sized from the
    // length the first call reported.
    std::vector<SQLWCHAR> buffer(256);
    SQLSMALLINT length = 0;
    SQLSMALLINT digits = 0;
    SQLSMALLINT nullable = 0;
    const auto describe = [&] {
        return SQLDescribeColW(statement,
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
    // The retry is taken on any success, since a cut name may come back as success with
    // information while length counts the whole name in units.
    if (SQL_SUCCEEDED(rc) && length >= static_cast<SQLSMALLINT>(buffer.size())) {
        buffer.resize(static_cast<std::size_t>(length) + 1);
        rc = describe();
    }
    if (SQL_SUCCEEDED(rc)) {
        name = Utf8(buffer.data(), Shown(length, buffer.size()));
    }
    return rc;
}

SQLRETURN ColumnTypeName(SQLHSTMT statement, SQLUSMALLINT number, std::string& typeName) {
    // Zeroed, and passed as one unit shorter than it is, so the last unit stays a terminator that
    // TerminatedText stops at.
    SQLWCHAR buffer[64] = {};
    SQLSMALLINT bytes = 0;
    const SQLRETURN rc = SQLColAttributeW(statement,
                                          number,
                                          SQL_DESC_TYPE_NAME,
                                          buffer,
                                          sizeof(buffer) - sizeof(SQLWCHAR),
                                          &bytes,
                                          nullptr);
    if (SQL_SUCCEEDED(rc)) {
        typeName = TerminatedText(buffer);
    }
    return rc;
}

SQLRETURN DbmsName(SQLHDBC dbc, std::string& name) {
    SQLWCHAR buffer[64] = {};
    SQLSMALLINT bytes = 0;
    // Same shape as ColumnTypeName: the last unit stays zero, and a name longer than 63 units is
    // cut there.
    const SQLRETURN rc =
        SQLGetInfoW(dbc, SQL_DBMS_NAME, buffer, sizeof(buffer) - sizeof(SQLWCHAR), &bytes);
    if (SQL_SUCCEEDED(rc)) {
        name = TerminatedText(buffer);
    }
    return rc;
}

std::string_view CharText(const unsigned char* data, std::size_t bytes, std::string& scratch) {
    // A trailing odd byte is dropped, so 7 bytes give 3 units; the bytes are copied, so the source
    // needs no particular alignment.
    std::wstring units(bytes / sizeof(wchar_t), L'\0');
    std::memcpy(units.data(), data, units.size() * sizeof(wchar_t));
    scratch = wide::ToUtf8(units);
    // The view points into scratch and is valid only until scratch next changes.
    return scratch;
}

std::string CharData(std::string_view text) {
    const std::wstring units = wide::FromUtf8(text);
    // The UTF-16 units as raw bytes, two a unit and with no terminator: "ab" gives 4 bytes.
    return {reinterpret_cast<const char*>(units.data()), units.size() * sizeof(wchar_t)};
}

} // namespace rill::odbc
