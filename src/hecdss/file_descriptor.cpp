#include "hecdss/file_descriptor.hpp"

// Descriptors are the C runtime's on every system (on Windows they wrap the handles), so owning
// one is the same everywhere; only Close(), which reports, speaks the system's language.
#include <unistd.h>
#include <utility>

namespace hecdss {

FileDescriptor::FileDescriptor(FileDescriptor&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)) {}

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

FileDescriptor::~FileDescriptor() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

} // namespace hecdss
