#include "files/file_handle.hpp"

#include <cerrno>
#include <unistd.h>
#include <utility>

#include "files/system_error.hpp"

namespace rill::files {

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

bool FileHandle::Close() noexcept {
    if (fd_ < 0) {
        return true;
    }
    // The descriptor is released even when close reports an error, so it is never retried;
    // an interrupted close has still closed it.
    if (::close(std::exchange(fd_, -1)) == 0 || errno == EINTR) {
        return true;
    }
    RecordErrno(errno);
    return false;
}

} // namespace rill::files
