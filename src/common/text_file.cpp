#include "common/text_file.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "common/file_handle.hpp"
#include "common/run_error.hpp"

namespace rill {

namespace {
constexpr std::size_t kMaxTextFileBytes = 1 << 20;
} // namespace

std::string ReadTextFile(const std::string& path) {
    const FileHandle file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file.IsOpen()) {
        throw RunError("Cannot open " + path + ": " + std::strerror(errno));
    }
    std::string content;
    char buffer[8192];
    while (content.size() < kMaxTextFileBytes) {
        const ssize_t got = ::read(file.Get(), buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw RunError("Cannot read " + path + ": " + std::strerror(errno));
        }
        if (got == 0) {
            break;
        }
        content.append(buffer, static_cast<std::size_t>(got));
    }
    return content;
}

} // namespace rill
