/*
 * POSIX implementation of the file calls, made directly over open, read, write, stat, rename,
 * flock and readdir, with failures left in errno for LastErrorText. CreateNewLocked and
 * RemoveIfStale work as a pair. The creator holds an exclusive flock on its new file until it
 * closes it, and RemoveIfStale deletes an old file only when it can take that lock itself.
 */
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/file_system.hpp"

namespace rill::files {

namespace {
// Lets unique_ptr close the directory stream on every return path.
struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};
} // namespace

std::string_view PathSeparators() {
    return "/";
}

// Reads errno, so it must be called before another call changes it.
std::string LastErrorText() {
    return std::strerror(errno);
}

Kind KindOf(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        return Kind::Missing;
    }
    return S_ISREG(status.st_mode) ? Kind::Regular : Kind::Other;
}

FileHandle OpenToRead(const std::string& path) {
    return FileHandle(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
}

// Without O_CREAT, a missing name fails instead of being created.
FileHandle OpenToWrite(const std::string& path) {
    return FileHandle(::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC));
}

FileHandle CreateNewLocked(const std::string& path, bool& exists) {
    // O_EXCL makes the open fail on any existing name, a symbolic link included. The 0666 mode is
    // narrowed by the umask.
    FileHandle file(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    // Computed before flock runs, so errno still holds the reason open gave.
    exists = !file.IsOpen() && errno == EEXIST;
    if (file.IsOpen()) {
        // Held until the file is closed: tells other runs that the file is in use.
        (void)::flock(file.Get(), LOCK_EX | LOCK_NB);
    }
    return file;
}

std::ptrdiff_t ReadSome(const FileHandle& file, char* buffer, std::size_t size) {
    for (;;) {
        const ssize_t got = ::read(file.Get(), buffer, size);
        // A read interrupted by a signal is retried; any other result, end of file included, goes
        // back to the caller.
        if (got >= 0 || errno != EINTR) {
            return got;
        }
    }
}

// write may take only part of the data, so the loop advances past what each call took.
bool WriteAll(const FileHandle& file, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(file.Get(), data, size);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

void CopyPermissions(const FileHandle& file, const std::string& model) {
    struct stat status {};
    // Only the permission bits are copied. When the model cannot be examined, the file keeps its
    // mode.
    if (::stat(model.c_str(), &status) == 0) {
        (void)::fchmod(file.Get(), status.st_mode & 07777);
    }
}

// lstat looks at the name itself. realpath then resolves the whole chain to an absolute name; if
// it cannot, path is returned as given.
std::string LinkTarget(const std::string& path) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) {
        return path;
    }
    char resolved[PATH_MAX];
    return ::realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : path;
}

bool Replace(const std::string& from, const std::string& to) {
    return ::rename(from.c_str(), to.c_str()) == 0;
}

void Remove(const std::string& path) noexcept {
    ::unlink(path.c_str());
}

void ForEachName(const std::string& directory, const std::function<void(std::string_view)>& visit) {
    const std::unique_ptr<DIR, DirCloser> dir(::opendir(directory.c_str()));
    if (!dir) {
        return;
    }
    // readdir also yields "." and "..".
    while (const dirent* entry = ::readdir(dir.get())) {
        visit(entry->d_name);
    }
}

void RemoveIfStale(const std::string& path, std::chrono::seconds age) noexcept {
    // O_NOFOLLOW leaves symbolic links alone, and O_NONBLOCK keeps a FIFO from blocking the open.
    const FileHandle file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!file.IsOpen()) {
        return;
    }
    struct stat status {};
    const auto now = std::chrono::system_clock::now();
    const bool old = ::fstat(file.Get(), &status) == 0 && S_ISREG(status.st_mode) &&
                     now - std::chrono::system_clock::from_time_t(status.st_mtime) > age;
    // The non-blocking flock fails while the file's creator still holds its lock, so a file in use
    // is kept.
    if (old && ::flock(file.Get(), LOCK_EX | LOCK_NB) == 0) {
        ::unlink(path.c_str());
    }
}

unsigned long ProcessId() {
    return static_cast<unsigned long>(::getpid());
}

} // namespace rill::files
