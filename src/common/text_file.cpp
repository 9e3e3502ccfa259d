/*
 * Reads a setup file into memory through the files layer, turning a failed open or read into
 * RunError with the system's reason.
 */
#include "common/text_file.hpp"

#include "common/run_error.hpp"
#include "files/file_system.hpp"
#include "files/system_error.hpp"

namespace rill {

namespace {
constexpr std::size_t kMaxTextFileBytes = 1 << 20;
} // namespace

std::string ReadTextFile(const std::string& path) {
    const files::FileHandle file = files::OpenToRead(path);
    if (!file.IsOpen()) {
        throw RunError("Cannot open " + path + ": " + files::LastErrorText());
    }
    std::string content;
    char buffer[8192];
    // The limit is checked before each read, so the content can pass 1 MiB by less than one
    // 8192-byte buffer; the rest of the file is ignored.
    while (content.size() < kMaxTextFileBytes) {
        const std::ptrdiff_t got = files::ReadSome(file, buffer, sizeof buffer);
        if (got < 0) {
            throw RunError("Cannot read " + path + ": " + files::LastErrorText());
        }
        if (got == 0) {
            break;
        }
        content.append(buffer, static_cast<std::size_t>(got));
    }
    return content;
}

} // namespace rill
