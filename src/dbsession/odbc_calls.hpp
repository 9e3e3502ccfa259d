#pragma once

// The ODBC calls that carry text, in UTF-8 whatever character set the platform's driver manager
// speaks: the narrow API of unixODBC (whose drivers speak UTF-8) on Linux, the wide API on
// Windows (whose narrow API speaks the ANSI code page).
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "dbsession/odbc_headers.hpp"

namespace rill::odbc {

SQLRETURN DriverConnect(SQLHDBC dbc, const std::string& connectionString);
SQLRETURN ExecDirect(SQLHSTMT statement, const std::string& sql);
SQLRETURN Prepare(SQLHSTMT statement, const std::string& sql);

// "SQLSTATE <state>: <message>" of one diagnostic record; nullopt when there is none.
std::optional<std::string>
DiagnosticRecord(SQLSMALLINT handleType, SQLHANDLE handle, SQLSMALLINT record);

SQLRETURN DescribeColumn(
    SQLHSTMT statement, SQLUSMALLINT number, std::string& name, SQLSMALLINT& type, SQLULEN& size);
SQLRETURN ColumnTypeName(SQLHSTMT statement, SQLUSMALLINT number, std::string& typeName);
SQLRETURN DbmsName(SQLHDBC dbc, std::string& name);

// Character values are bound and read in this C type, whose characters take kCharUnitBytes
// each (the terminator too), and text values are passed as kCharSqlType.
extern const SQLSMALLINT kCharCType;
extern const SQLSMALLINT kCharSqlType;
extern const std::size_t kCharUnitBytes;

// The UTF-8 text of character data in kCharCType (`scratch` holds it when it must be converted).
std::string_view CharText(const unsigned char* data, std::size_t bytes, std::string& scratch);
// UTF-8 text as character data in kCharCType.
std::string CharData(std::string_view text);

} // namespace rill::odbc
