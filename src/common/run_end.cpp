#include "common/run_end.hpp"

#include <cstdio>
#include <new>
#include <stdexcept>

#include "common/run_error.hpp"

namespace rill {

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

} // namespace rill
