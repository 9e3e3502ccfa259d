#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "files/file_handle.hpp"

// The file calls of both programs and the DSS library, one implementation per operating
// system. Names are UTF-8 on every system. A call that fails says so by its result and leaves
// its reason for LastErrorText() (files/system_error.hpp).
namespace rill::files {

// The characters that separate folders in a path on this system.
std::string_view PathSeparators();

// Paths as std::filesystem names and back, UTF-8 on every system (Windows names are converted
// to its wide names, never through the ANSI code page).
std::filesystem::path PathFromUtf8(std::string_view text);
std::string Utf8Text(const std::filesystem::path& path);

enum class Kind { Missing, Regular, Other };
// What the name is, links followed; Missing also when it cannot be looked at.
Kind KindOf(const std::string& path);

// An existing file opened to read as a stream, or a closed handle.
FileHandle OpenToRead(const std::string& path);
// An existing file that is not a regular file (a FIFO, a device), opened for writing.
FileHandle OpenToWrite(const std::string& path);

enum class Access { Read, ReadWrite };
// An existing regular file for positioned reads and writes. Refuses (AccessDenied) a symbolic
// link that the shared-folder rule forbids following (see FollowLinks) and anything that is
// not a regular file, which is never waited on; NotFound when no file has the name.
FileHandle OpenExisting(const std::string& path, Access access);

// Bytes read (0 at the end), or -1.
std::ptrdiff_t ReadSome(const FileHandle& file, char* buffer, std::size_t size);
// Writes everything at the current position or returns false.
bool WriteAll(const FileHandle& file, const char* data, std::size_t size);

enum class ReadResult { Done, EndOfFile, Failed };
// Reads exactly bytes.size() bytes at `offset`; EndOfFile when the file is shorter.
ReadResult ReadAt(const FileHandle& file, std::span<std::byte> bytes, std::int64_t offset);
// Writes all bytes at `offset`.
bool WriteAt(const FileHandle& file, std::span<const std::byte> bytes, std::int64_t offset);

std::optional<std::int64_t> SizeOf(const FileHandle& file);
// Whether the open file is a regular file; nullopt when it cannot be examined.
std::optional<bool> IsRegular(const FileHandle& file);
bool Truncate(const FileHandle& file, std::int64_t size);
// Puts the file's data (and the size it needs) on the disk.
bool SyncData(const FileHandle& file);

enum class ReserveResult { Reserved, Unsupported, Failed };
// Gives the bytes offset..offset+length disk space without changing what they hold, extending
// the file with zeros where they lie past its end, so that writing them later cannot fail for
// lack of space. Unsupported where the system cannot do so without writing them.
ReserveResult ReserveSpace(const FileHandle& file, std::int64_t offset, std::int64_t length);

enum class LockKind { Shared, Exclusive };
enum class LockResult { Taken, Busy, Failed };
// Tries once to lock every byte the file can have; Busy when another holder has it.
LockResult TryLock(const FileHandle& file, LockKind kind);

bool Remove(const std::string& path) noexcept;
// The names in a directory (none when it cannot be read).
void ForEachName(const std::string& directory, const std::function<void(std::string_view)>& visit);

unsigned long ProcessId();

// The calls below serve files/whole_file.cpp.

// The name `path` finally stands for: symbolic links followed, each one only where the
// system's protection of shared folders would follow it (not in a world-writable folder with
// the sticky bit, unless the link belongs to the runner or to the folder's owner). nullopt,
// with the reason recorded, when a link may not be followed. On Windows the full path name.
std::optional<std::string> FollowLinks(const std::string& path);

// A new file that must not exist yet (Exists otherwise), open to read and write. Others may
// read it and it may be renamed while open; it carries the "in use" mark that keeps
// RemoveIfStale away until it is closed.
FileHandle CreateNewMarked(const std::string& path);

enum class OwnerResult { Same, Taken, NotAllowed };
// Gives `file` the owner, group and permissions of the existing file `model`, so that a file
// that replaces it belongs to whoever the earlier one belonged to. NotAllowed when the runner
// may not give the file that owner or group (nothing is changed then but the permissions).
OwnerResult TakeOwnerOf(const FileHandle& file, const std::string& model);

// Renames `from` onto `to`, replacing it.
bool Replace(const std::string& from, const std::string& to);
enum class PlaceResult { Placed, Exists, Unsupported, Failed };
// Gives the file `from` the name `to` unless a file of that name exists; Unsupported where
// the file system cannot do that in one step (no hard links).
PlaceResult PlaceNew(const std::string& from, const std::string& to);
// Makes the directory entries of `directory` durable (a rename or a new name in it).
void SyncDirectory(const std::string& directory) noexcept;

// An existing regular file opened to be written from its start, links not followed. The
// call waits while another run writes the file this way, then empties it.
FileHandle OpenToRewrite(const std::string& path);

// Removes the file when it is a regular file (not a link) that belongs to the runner, was last
// written more than `age` ago and carries no "in use" mark; anything that cannot be examined
// is left alone.
void RemoveIfStale(const std::string& path, std::chrono::seconds age) noexcept;

} // namespace rill::files
