/*
 * Implements the hecdss file calls directly on POSIX system calls and turns each failure into a
 * DssError that carries the strerror text of errno. Reads and writes loop over pread and pwrite,
 * retrying on EINTR and continuing after partial transfers, so a caller gets every byte or an
 * exception. CreateWhole writes and flushes a hidden temporary in the target's folder, then
 * hard-links it into place so that the name appears only with its full content. Locking polls a
 * non-blocking flock until a deadline, and ReserveSpace uses fallocate and reports file systems
 * that lack it.
 */
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>

#include "hecdss/dss_error.hpp"
#include "hecdss/file_descriptor.hpp"

namespace hecdss {

namespace {

// strerror text for errno values, without the locale.
std::string ErrorText(int error) {
    char buffer[256] = {};
    // The GNU strerror_r returns the text, which may or may not be in the buffer.
    const char* text = ::strerror_r(error, buffer, sizeof buffer);
    // When no text comes back, the message falls back to "error " followed by the number.
    return text != nullptr ? std::string(text) : "error " + std::to_string(error);
}

// Incremented atomically, so concurrent CreateWhole calls in one process get different temporary
// names; the process id in the name keeps processes apart.
std::atomic<unsigned> temporaryCounter{0};

} // namespace

// Returns at once when fd_ is already negative, so calling Close twice does nothing the second
// time.
void FileDescriptor::Close(const std::string& what) {
    if (fd_ < 0) {
        return;
    }
    // Linux releases the descriptor even when close reports an error, so never retry.
    const int result = ::close(std::exchange(fd_, -1));
    // std::exchange sets fd_ to -1 before the call, so even a throwing close leaves the object
    // closed; EINTR is not reported, since the descriptor is released anyway.
    if (result != 0 && errno != EINTR) {
        throw DssError(DssErrorKind::Io, "cannot close " + what + ": " + ErrorText(errno));
    }
}

std::optional<FileDescriptor> OpenExisting(const std::filesystem::path& path, Access access) {
    // Non-blocking, so that a FIFO given as the file name is refused instead of waited on.
    const int flags = (access == Access::ReadWrite ? O_RDWR : O_RDONLY) | O_CLOEXEC | O_NONBLOCK;
    FileDescriptor fd(::open(path.c_str(), flags));
    if (!fd.IsOpen()) {
        if (errno == ENOENT) {
            return std::nullopt;
        }
        throw DssError(DssErrorKind::CannotOpen,
                       "cannot open " + Utf8Text(path) + ": " + ErrorText(errno));
    }
    // The fstat check refuses anything that open accepted but that is not a regular file, such as
    // a FIFO that O_NONBLOCK let open at once.
    if (!IsRegularFile(fd, Utf8Text(path))) {
        throw DssError(DssErrorKind::CannotOpen,
                       "cannot open " + Utf8Text(path) + ": it is not a regular file");
    }
    return fd;
}

void CreateWhole(const std::filesystem::path& path, std::span<const std::byte> bytes) {
    const std::string name = Utf8Text(path);
    // For a.dss in process 1234 with counter 0 this gives .a.dss.1234.0.tmp in the same folder,
    // since link needs both names on one file system.
    const std::filesystem::path temporary =
        path.parent_path() / ("." + path.filename().string() + "." + std::to_string(::getpid()) +
                              "." + std::to_string(temporaryCounter++) + ".tmp");
    // O_EXCL fails rather than reusing an existing file of that name; the umask narrows 0666.
    FileDescriptor fd(::open(temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (!fd.IsOpen()) {
        throw DssError(DssErrorKind::CannotOpen, "cannot create " + name + ": " + ErrorText(errno));
    }
    // The destructor unlinks the temporary on every exit, including throws; after a successful
    // link this drops only the extra name, and the target keeps the content.
    struct RemoveTemporary {
        const std::filesystem::path& file;
        ~RemoveTemporary() { ::unlink(file.c_str()); }
    } removeTemporary{temporary};

    // The content is written and flushed before the link, so the name already refers to the full
    // content once it is visible.
    WriteAt(fd, bytes, 0, name);
    SyncData(fd, name);
    fd.Close(name);
    // A hard link puts the whole file in place unless one of that name is there already.
    if (::link(temporary.c_str(), path.c_str()) != 0 && errno != EEXIST) {
        // Only these errors mean that hard links are not available; any other error throws.
        if (errno != EPERM && errno != ENOTSUP && errno != ENOSYS) {
            throw DssError(DssErrorKind::CannotOpen,
                           "cannot create " + name + ": " + ErrorText(errno));
        }
        // File systems without hard links: create in place; another run could see it empty
        // for a moment, and would refuse it rather than change it.
        FileDescriptor direct(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
        if (!direct.IsOpen()) {
            if (errno == EEXIST) {
                // Another creator got there first, and its file is kept.
                return;
            }
            throw DssError(DssErrorKind::CannotOpen,
                           "cannot create " + name + ": " + ErrorText(errno));
        }
        WriteAt(direct, bytes, 0, name);
        direct.Close(name);
    }
}

void ReadAt(const FileDescriptor& fd,
            std::span<std::byte> bytes,
            std::int64_t offset,
            const std::string& what) {
    std::size_t done = 0;
    // pread may return fewer bytes than asked for. For example, if 4096 are asked and 1000 come
    // back, the next pass asks for 3096 at offset+1000.
    while (done < bytes.size()) {
        const ssize_t got = ::pread(fd.Get(),
                                    bytes.data() + done,
                                    bytes.size() - done,
                                    static_cast<off_t>(offset + static_cast<std::int64_t>(done)));
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw DssError(DssErrorKind::Io,
                           "cannot read " + what + " at byte " + std::to_string(offset) + ": " +
                               ErrorText(errno));
        }
        // Zero bytes means the file ended before the span was filled. The message gives the
        // starting offset, not the point where the read stopped.
        if (got == 0) {
            throw DssError(DssErrorKind::Corrupt,
                           "cannot read " + what + " at byte " + std::to_string(offset) +
                               ": the file ends early");
        }
        done += static_cast<std::size_t>(got);
    }
}

void WriteAt(const FileDescriptor& fd,
             std::span<const std::byte> bytes,
             std::int64_t offset,
             const std::string& what) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t put = ::pwrite(fd.Get(),
                                     bytes.data() + done,
                                     bytes.size() - done,
                                     static_cast<off_t>(offset + static_cast<std::int64_t>(done)));
        if (put < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw DssError(DssErrorKind::Io,
                           "cannot write " + what + " at byte " + std::to_string(offset) + ": " +
                               ErrorText(errno));
        }
        // A write that makes no progress becomes an error instead of being retried.
        if (put == 0) {
            throw DssError(DssErrorKind::Io,
                           "cannot write " + what + " at byte " + std::to_string(offset) +
                               ": nothing was written");
        }
        done += static_cast<std::size_t>(put);
    }
}

std::int64_t FileSize(const FileDescriptor& fd, const std::string& what) {
    struct stat status {};
    if (::fstat(fd.Get(), &status) != 0) {
        throw DssError(DssErrorKind::Io, "cannot examine " + what + ": " + ErrorText(errno));
    }
    return static_cast<std::int64_t>(status.st_size);
}

bool IsRegularFile(const FileDescriptor& fd, const std::string& what) {
    struct stat status {};
    if (::fstat(fd.Get(), &status) != 0) {
        throw DssError(DssErrorKind::Io, "cannot examine " + what + ": " + ErrorText(errno));
    }
    return S_ISREG(status.st_mode);
}

void Truncate(const FileDescriptor& fd, std::int64_t size, const std::string& what) {
    if (::ftruncate(fd.Get(), static_cast<off_t>(size)) != 0) {
        throw DssError(DssErrorKind::Io, "cannot truncate " + what + ": " + ErrorText(errno));
    }
}

void SyncData(const FileDescriptor& fd, const std::string& what) {
    // fdatasync flushes the data, together with metadata needed to read it back such as a changed
    // size.
    if (::fdatasync(fd.Get()) != 0) {
        throw DssError(DssErrorKind::Io, "cannot flush " + what + ": " + ErrorText(errno));
    }
}

bool LockFile(const FileDescriptor& fd, LockKind kind, std::chrono::milliseconds timeout) {
    // LOCK_NB makes flock fail with EWOULDBLOCK instead of waiting, so the loop can enforce the
    // timeout.
    const int operation = (kind == LockKind::Exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (::flock(fd.Get(), operation) == 0) {
            return true;
        }
        // An interrupted attempt is handled like a busy lock and is retried until the deadline.
        if (errno != EWOULDBLOCK && errno != EINTR) {
            throw DssError(DssErrorKind::Io, "cannot lock the file: " + ErrorText(errno));
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

bool ReserveSpace(const FileDescriptor& fd,
                  std::int64_t offset,
                  std::int64_t length,
                  const std::string& what) {
    // A zero or negative length has nothing to reserve and counts as done.
    if (length <= 0) {
        return true;
    }
    // fallocate, not posix_fallocate: the C library's stand-in for file systems without it
    // writes bytes, and the caller must know when that would be needed.
    int result = 0;
    do {
        // Mode 0 allocates the range and extends the file size when the range reaches past the
        // end, leaving the existing bytes as they are.
        result = ::fallocate(fd.Get(), 0, static_cast<off_t>(offset), static_cast<off_t>(length));
    } while (result != 0 && errno == EINTR);
    if (result == 0) {
        return true;
    }
    // These errors mean the system cannot allocate without writing; any other error, such as
    // ENOSPC, throws.
    if (errno == EOPNOTSUPP || errno == ENOSYS) {
        return false;
    }
    // Worded as the write that could not get its space.
    throw DssError(DssErrorKind::Io,
                   "cannot write " + what + " at byte " + std::to_string(offset) + ": " +
                       ErrorText(errno));
}

} // namespace hecdss
