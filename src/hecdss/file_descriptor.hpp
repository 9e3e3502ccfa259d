#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "files/file_handle.hpp"
#include "files/file_system.hpp"

// The file calls of the DSS library: the file layer's, with its failures turned into DssError
// naming the DSS file (`what`).
namespace hecdss {

using FileDescriptor = rill::files::FileHandle;
using rill::files::Access;
using rill::files::LockKind;
using rill::files::PathFromUtf8;
using rill::files::Utf8Text;

// Closes the file; a failed close (the last writes may be lost) throws.
void CloseFile(FileDescriptor& fd, const std::string& what);

// Opens an existing regular file; nullopt when no file has that name. Anything else that is
// not a regular file (a folder, a FIFO, a device), and a symbolic link another user made in a
// shared folder, is refused. Throws DssError (CannotOpen) with the reason.
std::optional<FileDescriptor> OpenExisting(const std::filesystem::path& path, Access access);

// Creates `path` holding `bytes`, unless a file of that name is there first (it is then left
// as it is). No other program ever sees the file half written.
void CreateWhole(const std::filesystem::path& path, std::span<const std::byte> bytes);

// Reads exactly bytes.size() bytes at offset; a short file is an error.
void ReadAt(const FileDescriptor& fd,
            std::span<std::byte> bytes,
            std::int64_t offset,
            const std::string& what);

// Writes all bytes at offset; ENOSPC and friends throw.
void WriteAt(const FileDescriptor& fd,
             std::span<const std::byte> bytes,
             std::int64_t offset,
             const std::string& what);

std::int64_t FileSize(const FileDescriptor& fd, const std::string& what);
bool IsRegularFile(const FileDescriptor& fd, const std::string& what);
void Truncate(const FileDescriptor& fd, std::int64_t size, const std::string& what);
void SyncData(const FileDescriptor& fd, const std::string& what);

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
