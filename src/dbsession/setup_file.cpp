/*
 * Finds the program directory's connection setup file, letting the name's letter case differ,
 * reads it and keeps its first line as the connection string. Empty content and content holding
 * control characters are refused.
 */
#include "dbsession/setup_file.hpp"

#include "common/run_error.hpp"
#include "common/text.hpp"
#include "common/text_file.hpp"
#include "platform/platform.hpp"

namespace rill {

std::string ConnectionStringFromSetupText(std::string_view content, const std::string& path) {
    const auto lines = ReadLines(content, 1);
    if (lines.empty()) {
        throw RunError("Connection setup file " + path + " is empty");
    }
    for (const char c : lines.front()) {
        // Any control character but a tab, such as a NUL in a binary file, marks the content as
        // not text.
        if (static_cast<unsigned char>(c) < 32 && c != '\t') {
            throw RunError("Connection setup file " + path + " is not a text file");
        }
    }
    return lines.front();
}

std::string ReadConnectionString(const std::string& programDirectory) {
    const auto found = platform::FindFileIgnoringCase(programDirectory, kConnectionSetupFileName);
    const std::string path =
        found.value_or(platform::JoinPath(programDirectory, kConnectionSetupFileName));
    return ConnectionStringFromSetupText(ReadTextFile(path), path);
}

} // namespace rill
