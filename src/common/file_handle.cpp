#include "common/file_handle.hpp"

#include <cerrno>
#include <unistd.h>
#include <utility>

namespace rill {

FileHandle::FileHandle(FileHandle&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
    if (this != &other) {
        Close();
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

FileHandle::~FileHandle() {
    Close();
}

int FileHandle::Close() noexcept {
    if (fd_ < 0) {
        return 0;
    }
    // Linux releases the descriptor even when close reports an error, so it is never retried.
    return ::close(std::exchange(fd_, -1)) == 0 || errno == EINTR ? 0 : errno;
}

} // namespace rill
