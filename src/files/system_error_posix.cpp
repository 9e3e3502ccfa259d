#include <cerrno>
#include <cstring>

#include "files/system_error.hpp"

namespace rill::files {

void RecordErrno(int error) {
    RecordReason(error == EDQUOT ? Condition::NoSpace : ConditionOfErrno(error), ErrnoText(error));
}

void RecordSystemError() {
    RecordErrno(errno);
}

std::string ErrnoText(int error) {
    char buffer[256] = {};
    // The GNU strerror_r returns the text, which may or may not be in the buffer.
    const char* text = ::strerror_r(error, buffer, sizeof buffer);
    return text != nullptr ? std::string(text) : "error " + std::to_string(error);
}

} // namespace rill::files
