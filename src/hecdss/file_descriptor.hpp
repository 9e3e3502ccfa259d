#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// The file operations of the DSS library: one implementation per operating system
// (file_descriptor_posix.cpp, file_descriptor_windows.cpp) behind this interface.
namespace hecdss {

// Owns one C runtime file descriptor. Close() reports failures; the destructor closes silently.
class FileDescriptor {
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) noexcept : fd_(fd) {}
    FileDescriptor(FileDescriptor&& other) noexcept;
    FileDescriptor& operator=(FileDescriptor&& other) noexcept;
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor();

    int Get() const noexcept { return fd_; }
    bool IsOpen() const noexcept { return fd_ >= 0; }
    void Close(const std::string& what);

private:
    int fd_ = -1;
};

// Paths and their text are UTF-8 on every system (Windows file names are converted to its wide
// names, never through the ANSI code page).
std::filesystem::path PathFromUtf8(std::string_view text);
std::string Utf8Text(const std::filesystem::path& path);

enum class Access { Read, ReadWrite };

// Opens an existing regular file; nullopt when no file has that name. Anything else that is
// not a regular file (a folder, a FIFO, a device) is refused, never waited on. Throws DssError
// (CannotOpen) with the system's reason.
std::optional<FileDescriptor> OpenExisting(const std::filesystem::path& path, Access access);

// Creates `path` holding `bytes`, unless a file of that name is there first (it is then left
// as it is). The file is written under a temporary name in the same folder and put in place
// whole, so no other program ever sees it half written.
void CreateWhole(const std::filesystem::path& path, std::span<const std::byte> bytes);

// Reads exactly bytes.size() bytes at offset; a short file is an error.
void ReadAt(const FileDescriptor& fd,
            std::span<std::byte> bytes,
            std::int64_t offset,
            const std::string& what);

// Writes all bytes at offset, retrying short writes; ENOSPC and friends throw.
void WriteAt(const FileDescriptor& fd,
             std::span<const std::byte> bytes,
             std::int64_t offset,
             const std::string& what);

std::int64_t FileSize(const FileDescriptor& fd, const std::string& what);
bool IsRegularFile(const FileDescriptor& fd, const std::string& what);
void Truncate(const FileDescriptor& fd, std::int64_t size, const std::string& what);
void SyncData(const FileDescriptor& fd, const std::string& what);

enum class LockKind { Shared, Exclusive };

// Takes a whole-file lock, retrying until the timeout; false when another holder kept it.
bool LockFile(const FileDescriptor& fd, LockKind kind, std::chrono::milliseconds timeout);

// Gives the bytes offset..offset+length disk space without changing what they hold, extending
// the file with zeros when they lie past its end, so that writing them later cannot fail for
// lack of space. False where the system cannot do so without writing them (the caller then
// writes them itself); a full disk throws DssError (Io).
bool ReserveSpace(const FileDescriptor& fd,
                  std::int64_t offset,
                  std::int64_t length,
                  const std::string& what);

} // namespace hecdss
