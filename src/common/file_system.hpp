#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "common/file_handle.hpp"

// The file calls of the output and setup files, one implementation per operating system. Names
// are UTF-8. A call that fails leaves its reason for LastErrorText().
namespace rill::files {

// The characters that separate folders in a path on this system.
std::string_view PathSeparators();

// The system's text for the reason the last failed call of this module gave.
std::string LastErrorText();

enum class Kind { Missing, Regular, Other };
// What the name is, links followed; Missing also when it cannot be looked at.
Kind KindOf(const std::string& path);

// An open file, or a closed handle on failure.
FileHandle OpenToRead(const std::string& path);
// An existing file that is not a regular file (a FIFO, a device), opened for writing.
FileHandle OpenToWrite(const std::string& path);
// A new file, which must not exist yet (`exists` is set when that was the reason). Others
// may read it, and it may be renamed while open; it is locked against RemoveIfStale.
FileHandle CreateNewLocked(const std::string& path, bool& exists);

// Bytes read (0 at the end), or -1.
std::ptrdiff_t ReadSome(const FileHandle& file, char* buffer, std::size_t size);
// Writes everything or returns false.
bool WriteAll(const FileHandle& file, const char* data, std::size_t size);

// Gives the file the permissions of the file at `model`, where the system has such.
void CopyPermissions(const FileHandle& file, const std::string& model);
// The name a new file should replace so that a symbolic link at `path` keeps pointing to it.
std::string LinkTarget(const std::string& path);
// Renames `from` onto `to`, replacing it.
bool Replace(const std::string& from, const std::string& to);
void Remove(const std::string& path) noexcept;

// The names in a directory (none when it cannot be read).
void ForEachName(const std::string& directory, const std::function<void(std::string_view)>& visit);
// Removes the file when it is a regular file last written more than `age` ago that no process
// holds locked; anything that cannot be examined is left alone.
void RemoveIfStale(const std::string& path, std::chrono::seconds age) noexcept;

unsigned long ProcessId();

} // namespace rill::files
