/*
 * Turns exceptions into one-line failure texts and drives the end of a run. RunMainWork runs the
 * work and keeps its failure text. RunClosingSteps then writes that failure and the end marker to
 * the output, and reports on standard error when closing fails. Finish reports every recorded
 * problem on standard error and picks the exit status.
 */
#include "common/run_end.hpp"

#include <cstdio>
#include <new>
#include <stdexcept>

#include "common/run_error.hpp"
#include "common/text_output.hpp"

namespace rill {

// bad_alloc is caught before std::exception so it gets fixed text. Other standard exceptions give
// their what() text folded to one line, and anything else gets fixed text.
std::string DescribeException(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::bad_alloc&) {
        return "Out of memory";
    } catch (const std::exception& e) {
        return FoldToOneLine(e.what());
    } catch (...) {
        return "Unknown error";
    }
}

// {"A", "B", "C"} gives "A (then: B) (then: C)"; an empty list gives empty text.
std::string InOrder(const std::vector<std::string>& failures) {
    std::string text;
    for (const std::string& failure : failures) {
        text += text.empty() ? failure : " (then: " + failure + ")";
    }
    return text;
}

void ReportOnStandardError(std::string_view program, std::string_view description) {
    std::fprintf(stderr,
                 "%.*s: %.*s\n",
                 static_cast<int>(program.size()),
                 program.data(),
                 static_cast<int>(description.size()),
                 description.data());
    std::fflush(stderr);
}

void RunCourse::RunMainWork(const std::function<void()>& work) noexcept {
    try {
        work();
    } catch (...) {
        // Every exception is caught and kept as text in failure_ for the closing steps and Finish.
        failure_ = DescribeException(std::current_exception());
    }
}

bool RunCourse::RunClosingSteps(const std::function<void()>& beforeFailureLine,
                                const std::function<void()>& afterEndMarker) noexcept {
    // Taken before any closing step runs, so the report can later tell whether an output existed
    // from the start.
    const bool outputWasOpen = output_.IsOpen();
    bool failureWritten = false;
    bool endMarkerWritten = false;
    try {
        beforeFailureLine();
        if (failure_ && !failure_->empty()) {
            output_.WriteLine(*failure_);
        }
        // Set even when there was no failure line to write, meaning nothing of the failure is left
        // to write.
        failureWritten = true;
        output_.WriteLine(kEndMarker);
        endMarkerWritten = true;
        afterEndMarker();
        return true;
    } catch (...) {
        const std::string closingFailure = DescribeException(std::current_exception());
        try {
            // Once the end marker is out, nothing more is written, so it stays the last line.
            // Before that point, the failure line goes first if it was not yet written.
            if (!endMarkerWritten) {
                if (failure_ && !failureWritten) {
                    output_.WriteLine(*failure_);
                }
                output_.WriteLine(closingFailure);
            }
        } catch (...) {
            // The file cannot take them; standard error still says why.
        }
        try {
            output_.Close();
        } catch (...) {
        }
        // Without an output file the closing steps cannot write: the main failure says why.
        if (failure_ && !outputWasOpen) {
            ReportOnStandardError(program_, *failure_);
        } else if (failure_) {
            ReportOnStandardError(program_, InOrder({*failure_, closingFailure}));
        } else {
            ReportOnStandardError(program_, closingFailure);
        }
        return false;
    }
}

// Leaves the output alone. The main failure comes first, then the given problems in order, all on
// one line of standard error.
ExitStatus RunCourse::Finish(const std::vector<std::string>& problems) const {
    std::vector<std::string> all;
    if (failure_) {
        all.push_back(*failure_);
    }
    all.insert(all.end(), problems.begin(), problems.end());
    if (all.empty()) {
        return ExitStatus::Done;
    }
    ReportOnStandardError(program_, InOrder(all));
    return ExitStatus::FailureRecorded;
}

} // namespace rill
