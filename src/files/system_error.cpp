/*
 * Keeps the condition and text of the file layer's last recorded failure, one record per thread,
 * and maps errno values to the conditions that callers act on. RecordReason replaces both parts
 * together.
 */
#include "files/system_error.hpp"

#include <cerrno>
#include <utility>

namespace rill::files {

namespace {

struct LastFailure {
    Condition condition = Condition::Other;
    std::string text;
};

// A thread that never recorded a failure reads Other and "unknown error".
thread_local LastFailure lastFailure;

} // namespace

Condition ConditionOfErrno(int error) {
    switch (error) {
    case ENOENT:
    case ENOTDIR:
        return Condition::NotFound;
    case EEXIST:
        return Condition::Exists;
    case ENOSPC:
        return Condition::NoSpace;
    case ENAMETOOLONG:
        return Condition::NameTooLong;
    case EACCES:
    case EPERM:
    case EROFS:
        return Condition::AccessDenied;
    default:
        return Condition::Other;
    }
}

std::string LastErrorText() {
    return lastFailure.text.empty() ? "unknown error" : lastFailure.text;
}

Condition LastCondition() {
    return lastFailure.condition;
}

void RecordReason(Condition condition, std::string text) {
    lastFailure.condition = condition;
    lastFailure.text = std::move(text);
}

} // namespace rill::files
