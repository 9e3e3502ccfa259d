#pragma once

namespace rill {

// Owns one open file descriptor. The destructor closes it and ignores a failure; Close() says
// whether the close succeeded, for files whose last writes it may report.
class FileHandle {
public:
    FileHandle() = default;
    explicit FileHandle(int fd) noexcept : fd_(fd) {}
    FileHandle(FileHandle&& other) noexcept;
    FileHandle& operator=(FileHandle&& other) noexcept;
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    ~FileHandle();

    int Get() const noexcept { return fd_; }
    bool IsOpen() const noexcept { return fd_ >= 0; }
    // Closes the descriptor (once); returns 0, or the errno of a failed close.
    int Close() noexcept;

private:
    int fd_ = -1;
};

} // namespace rill
