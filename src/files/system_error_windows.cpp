/*
 * Records failures on Windows. A GetLastError code is mapped to a condition and described by the
 * wide-text helper. An errno value uses the shared errno mapping and the runtime's strerror_s
 * text.
 */
#include <cstring>
#include <windows.h>

#include "files/system_error.hpp"
#include "files/wide_text.hpp"

namespace rill::files {

namespace {

// Both not-found codes give NotFound, so a missing folder in the path reads like a missing file.
// Any code not listed gives Other.
Condition ConditionOfSystemError(DWORD error) {
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        return Condition::NotFound;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return Condition::Exists;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return Condition::NoSpace;
    case ERROR_FILENAME_EXCED_RANGE:
        return Condition::NameTooLong;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
        return Condition::AccessDenied;
    default:
        return Condition::Other;
    }
}

} // namespace

void RecordErrno(int error) {
    RecordReason(ConditionOfErrno(error), ErrnoText(error));
}

void RecordSystemError() {
    // This is read first, so the code still belongs to the failed call.
    const DWORD error = ::GetLastError();
    RecordReason(ConditionOfSystemError(error), wide::ErrorText(error));
}

std::string ErrnoText(int error) {
    char buffer[256] = {};
    // A nonzero result or an empty text falls back to a number, such as "error 42".
    if (::strerror_s(buffer, sizeof buffer, error) != 0 || buffer[0] == '\0') {
        return "error " + std::to_string(error);
    }
    return buffer;
}

} // namespace rill::files
