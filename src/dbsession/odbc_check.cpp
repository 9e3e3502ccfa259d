/*
 * Turns a failed ODBC return code into a RunError whose text joins every diagnostic record the
 * handle holds. Check is the gate the calls pass through, while Diagnostics serves callers that
 * raise their own error.
 */
#include "dbsession/odbc_check.hpp"

#include <optional>

#include "common/run_error.hpp"
#include "dbsession/odbc_calls.hpp"

namespace rill::odbc {

std::string Diagnostics(SQLSMALLINT handleType, SQLHANDLE handle) {
    std::string text;
    // Record numbers start at 1, and the first number with no record ends the loop.
    for (SQLSMALLINT record = 1;; ++record) {
        const std::optional<std::string> diagnostic = DiagnosticRecord(handleType, handle, record);
        if (!diagnostic) {
            break;
        }
        if (!text.empty()) {
            text += "; ";
        }
        text += *diagnostic;
    }
    return text.empty() ? "the driver gave no diagnostics" : text;
}

void Check(SQLRETURN rc, SQLSMALLINT handleType, SQLHANDLE handle, std::string_view what) {
    if (SQL_SUCCEEDED(rc)) {
        return;
    }
    std::string message = "ODBC: ";
    message += what;
    message += ": ";
    // An invalid handle has no diagnostic records to ask for, so none are read.
    if (rc == SQL_INVALID_HANDLE) {
        message += "invalid handle";
    } else {
        message += Diagnostics(handleType, handle);
    }
    throw RunError(message);
}

} // namespace rill::odbc
