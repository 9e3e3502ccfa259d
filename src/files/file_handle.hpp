#pragma once

namespace rill::files {

// Owns one open C runtime file descriptor (on Windows it wraps the file's handle). The
// destructor closes it and ignores a failure; Close() says whether the close succeeded, for
// files whose last writes it may report.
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
    // Closes the descriptor (once); false when the close failed, with the reason recorded for
    // LastErrorText().
    bool Close() noexcept;

private:
    int fd_ = -1;
};

} // namespace rill::files
