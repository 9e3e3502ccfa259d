#pragma once

// How the ODBC code judges the driver manager's return codes.
#include <string>
#include <string_view>

#include "dbsession/odbc_headers.hpp"

namespace rill::odbc {

// "SQLSTATE message" for every diagnostic record of the handle, joined with "; ".
std::string Diagnostics(SQLSMALLINT handleType, SQLHANDLE handle);

// The one place that judges ODBC return codes: success (with or without information) passes,
// anything else becomes a RunError carrying the driver's SQLSTATE and message.
void Check(SQLRETURN rc, SQLSMALLINT handleType, SQLHANDLE handle, std::string_view what);

} // namespace rill::odbc
