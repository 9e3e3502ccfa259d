#pragma once

#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rill {

class TextOutput;

// The last line of every output file that a run completed.
inline constexpr std::string_view kEndMarker = "THE_END";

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

// The course both programs' runs take: the main work, then the closing steps that end the
// output file. A failure of the main work sends the run to the closing steps, which write its
// description before the end marker. A failure of a closing step ends them at once: the file
// keeps what was written, followed by the reasons while the end marker is not there yet.
class RunCourse {
public:
    RunCourse(std::string_view program, TextOutput& output) : program_(program), output_(output) {}

    // Runs the main work; an exception becomes the run's failure.
    void RunMainWork(const std::function<void()>& work) noexcept;
    const std::optional<std::string>& Failure() const noexcept { return failure_; }

    // Runs `beforeFailureLine`, writes the failure's line and the end marker, then runs
    // `afterEndMarker`. False when a step failed: the reasons have then gone to standard error
    // and the run's status is ExitStatus::NotWritten.
    bool RunClosingSteps(const std::function<void()>& beforeFailureLine,
                         const std::function<void()>& afterEndMarker) noexcept;

    // The status of a run whose closing steps succeeded: Done, or FailureRecorded when the
    // main work failed or the file records `problems` (all of them go to standard error).
    ExitStatus Finish(const std::vector<std::string>& problems) const;

private:
    std::string_view program_;
    TextOutput& output_;
    std::optional<std::string> failure_;
};

} // namespace rill
