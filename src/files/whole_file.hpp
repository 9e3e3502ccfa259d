#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "files/file_handle.hpp"

namespace rill::files {

// A file that readers see whole: it is written under a temporary name beside its name
// (".NAME.PID.N.rillfetch.tmp", created new, the next number tried while one exists) and
// given the name by Commit(), so readers (and other runs writing the same name) see the
// earlier file or the new one, never a mix.
//
// Symbolic links at the name are followed only where the system's protection of shared
// folders would follow them. A replaced file keeps its owner, group and permissions; where
// the runner may not give them to a new file, and where no temporary file can be made beside
// the name (a folder the runner may not write, a name too long for one) but the file itself
// can be written, the file is written in place instead. A name that is not a regular file
// (a FIFO, a terminal) is written directly.
//
// Failures are results: a closed file, or false; LastErrorText() says why.
class WholeFile {
public:
    WholeFile() = default;
    WholeFile(WholeFile&& other) noexcept;
    WholeFile& operator=(WholeFile&& other) noexcept;
    WholeFile(const WholeFile&) = delete;
    WholeFile& operator=(const WholeFile&) = delete;
    // Throws away content that was never committed: the temporary file is removed.
    ~WholeFile();

    // Starts the new content of `path`. First removes the temporary files that killed runs
    // left in its folder: the runner's own, more than a day old, no longer in use.
    static WholeFile Begin(const std::string& path);

    bool IsOpen() const noexcept { return file_.IsOpen(); }
    const FileHandle& Handle() const noexcept { return file_; }
    // Whether the content goes straight to the name (no temporary file).
    bool InPlace() const noexcept { return IsOpen() && temporary_.empty(); }

    // Gives the written content the name (once); the file stays open, and what is written
    // afterwards lands in the same file.
    bool Commit();
    // Removes the uncommitted temporary file and closes the file.
    void Discard() noexcept;
    // Closes the file (after Commit, or to keep what was written in place).
    bool Close() noexcept { return file_.Close(); }

private:
    FileHandle file_;
    std::string target_;    // the name the content gets, links followed
    std::string temporary_; // empty when writing in place or once committed
};

enum class CreateResult { Created, Existed, Failed };
// Creates the file `path` holding `bytes`, unless a file of that name is there first (Existed:
// it is left as it is). The file is written under a temporary name and given its name only
// when whole, so no other program ever sees it half written; on file systems that cannot give
// a name without replacing, it is created at its name and written there.
CreateResult CreateWhole(const std::string& path, std::span<const std::byte> bytes);

// The temporary names of `fileName` start with this text (the name shortened, where it must
// be, so that the whole temporary name fits the system's limit of 255 bytes).
std::string TemporaryPrefix(const std::string& fileName);
// Whether `name` (a name in a folder) is a temporary name that this layer makes, for any file:
// ".NAME.PID.N.rillfetch.tmp".
bool IsTemporaryName(std::string_view name);

} // namespace rill::files
