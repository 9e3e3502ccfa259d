#pragma once

#include <exception>
#include <string>
#include <string_view>
#include <vector>

namespace rill {

// What the exit status of a run tells a scheduler; both programs use the same three.
enum class ExitStatus : int {
    Done = 0,            // the output file reached THE_END without an error line
    FailureRecorded = 1, // the output file records a failure (or the request was refused)
    NotWritten = 2,      // the output file could not be written or completed
};

// One line that says what an exception was: its text folded to one line, "Out of memory", or
// "Unknown error" for an exception that is not a std::exception.
std::string DescribeException(const std::exception_ptr& error);

// Failures in the order they happened, as one line: "first (then: second) (then: third)".
std::string InOrder(const std::vector<std::string>& failures);

// Writes "<program>: <description>" as one line on standard error.
void ReportOnStandardError(std::string_view program, std::string_view description);

} // namespace rill
