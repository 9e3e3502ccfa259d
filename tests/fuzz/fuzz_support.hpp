#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace rill::fuzz {

// A file in memory (memfd) with a path that open() accepts, so a fuzz run never touches the
// disk. The same file is reused: Replace() gives it new content.
class MemoryFile {
public:
    MemoryFile();
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;
    ~MemoryFile();

    const std::string& Path() const { return path_; }
    void Replace(std::string_view bytes);
    std::string Read() const;

private:
    int fd_ = -1;
    std::string path_;
};

// Ends the process the way the fuzzer reports a crash, naming the broken promise.
[[noreturn]] void Fail(const std::string& what);

std::string_view AsText(const std::uint8_t* data, std::size_t size);

} // namespace rill::fuzz
