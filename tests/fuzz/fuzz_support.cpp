/*
 * Holds the helpers shared by the fuzz targets. MemoryFile keeps one in-memory file that can be
 * reached by a /proc/self/fd path, so code that opens files by name reads and writes memory.
 * Replace and Read move whole contents with positioned I/O, and Fail aborts.
 */
#include "fuzz_support.hpp"

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace rill::fuzz {

MemoryFile::MemoryFile() : fd_(::memfd_create("fuzz", MFD_CLOEXEC)) {
    if (fd_ < 0) {
        Fail("memfd_create failed");
    }
    // Opening this path reaches the same memfd for as long as fd_ stays open.
    path_ = "/proc/self/fd/" + std::to_string(fd_);
}

MemoryFile::~MemoryFile() {
    ::close(fd_);
}

// NOLINTNEXTLINE(readability-make-member-function-const): it rewrites the file it owns
void MemoryFile::Replace(std::string_view bytes) {
    // Truncating first drops any bytes left beyond the new end by a longer earlier input.
    if (::ftruncate(fd_, 0) != 0) {
        Fail("ftruncate failed");
    }
    std::size_t done = 0;
    // pwrite may write fewer bytes than asked, so it loops; a zero or an error aborts instead of
    // looping forever.
    while (done < bytes.size()) {
        const ssize_t put =
            ::pwrite(fd_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
        if (put <= 0) {
            Fail("pwrite failed");
        }
        done += static_cast<std::size_t>(put);
    }
}

std::string MemoryFile::Read() const {
    struct stat status {};
    if (::fstat(fd_, &status) != 0) {
        Fail("fstat failed");
    }
    std::string bytes(static_cast<std::size_t>(status.st_size), '\0');
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t got =
            ::pread(fd_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
        if (got <= 0) {
            Fail("pread failed");
        }
        done += static_cast<std::size_t>(got);
    }
    return bytes;
}

void Fail(const std::string& what) {
    std::fprintf(stderr, "fuzz invariant broken: %s\n", what.c_str());
    // abort raises SIGABRT, which the fuzzer records as a crash on the current input.
    std::abort();
}

std::string_view AsText(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

} // namespace rill::fuzz
