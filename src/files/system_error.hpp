#pragma once

#include <string>

// Why the last call of this file layer failed, on the calling thread. The layer's calls report
// failure by their result (a closed handle, false, nullopt) and leave the reason here, so that
// each caller can put it into an error of its own.
namespace rill::files {

// The kinds of failure that callers act on; everything else is Other.
enum class Condition { NotFound, Exists, NoSpace, NameTooLong, AccessDenied, Other };

// The system's text for the last failure (or the layer's own words for a refusal).
std::string LastErrorText();
Condition LastCondition();

// For this layer's own files: record a failure.
void RecordReason(Condition condition, std::string text);
// A C runtime call failed with this errno value (on every system).
void RecordErrno(int error);
// The last system call failed: errno on Linux, GetLastError() on Windows.
void RecordSystemError();

// The condition an errno value stands for (the system's own values, such as EDQUOT, aside).
Condition ConditionOfErrno(int error);
// The C runtime's text for an errno value, without the locale's words.
std::string ErrnoText(int error);

} // namespace rill::files
