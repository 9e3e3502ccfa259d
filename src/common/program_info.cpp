/*
 * Recognises the info requests a program answers instead of running, and prints the answer on
 * standard output.
 */
#include "common/program_info.hpp"

#include <cstdio>

namespace rill {

std::string_view ProjectVersion() {
    // RILLFETCH_VERSION is a string macro supplied by the build.
    return RILLFETCH_VERSION;
}

InfoRequest InfoRequestOf(std::string_view commandText) {
    if (commandText == "--help" || commandText == "-h") {
        return InfoRequest::Help;
    }
    if (commandText == "--version") {
        return InfoRequest::Version;
    }
    return InfoRequest::None;
}

int AnswerInfoRequest(InfoRequest request,
                      std::string_view program,
                      const std::vector<std::string>& usageLines) {
    if (request == InfoRequest::Version) {
        // %.*s prints a string_view, which need not end in a null character.
        std::printf("%.*s %.*s\n",
                    static_cast<int>(program.size()),
                    program.data(),
                    static_cast<int>(ProjectVersion().size()),
                    ProjectVersion().data());
    } else {
        for (const std::string& line : usageLines) {
            std::printf("%s\n", line.c_str());
        }
    }
    // Flushed so the answer is written before the exit status is returned.
    std::fflush(stdout);
    return 0;
}

} // namespace rill
