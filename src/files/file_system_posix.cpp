/*
 * Carries out the file calls with POSIX and Linux calls such as fallocate, renameat2 and
 * fdatasync, recording each failure's reason through Failed, RecordErrno or RecordReason before
 * returning the failing value. Opens of regular files go through OpenRegular, which opens
 * non-blocking so that a FIFO never stalls, and refuses any other kind of file. OpenExisting first
 * has FollowLinks check every link against the sticky-folder rule. The flock taken by
 * CreateNewMarked is the in-use mark: RemoveIfStale unlinks only a file whose lock it can take
 * itself, and OpenToRewrite waits on the same exclusive lock.
 */
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "files/file_system.hpp"
#include "files/system_error.hpp"

namespace rill::files {

namespace {

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

// Links followed before the name is given up as a loop (the kernel's own limit).
constexpr int kMaxLinks = 40;

// Records errno's reason and passes the failing value on, so that `call == 0 || Failed(false)`
// both reports the failure and returns false.
template <typename T> T Failed(T result) {
    RecordSystemError();
    return result;
}

// Returns everything before the last slash: "a/b" gives "a", "/x" gives "/" and a bare "x" gives
// ".".
std::string ParentOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Whether the system's protection of shared folders lets anyone follow the link `path`: in a
// world-writable folder with the sticky bit (the rules of /tmp) only the link's owner and the
// folder's owner may make links that others follow.
bool MayFollow(const std::string& path, const struct stat& link) {
    struct stat folder {};
    if (::stat(ParentOf(path).c_str(), &folder) != 0) {
        return false;
    }
    // The usual /tmp mode of 1777 has both bits, so links there are checked; links in a 0755
    // folder never are.
    const bool shared = (folder.st_mode & S_ISVTX) != 0 && (folder.st_mode & S_IWOTH) != 0;
    return !shared || link.st_uid == ::geteuid() || link.st_uid == folder.st_uid;
}

// An existing regular file; anything else is refused, never waited on (a FIFO given as the
// name would block an open without O_NONBLOCK).
FileHandle OpenRegular(const std::string& path, int flags) {
    // O_NONBLOCK matters only for the open itself: a regular file ignores it, and a FIFO with no
    // writer would otherwise hang here.
    FileHandle file(::open(path.c_str(), flags | O_CLOEXEC | O_NONBLOCK));
    if (!file.IsOpen()) {
        return Failed(FileHandle());
    }
    struct stat status {};
    if (::fstat(file.Get(), &status) != 0) {
        return Failed(FileHandle());
    }
    if (!S_ISREG(status.st_mode)) {
        // No system error exists for this case, so the reason is recorded by hand.
        RecordReason(Condition::AccessDenied, "it is not a regular file");
        return {};
    }
    // Back to blocking calls (the access mode is not changed by F_SETFL).
    (void)::fcntl(file.Get(), F_SETFL, 0);
    return file;
}

} // namespace

std::string_view PathSeparators() {
    return "/";
}

Kind KindOf(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        return Kind::Missing;
    }
    return S_ISREG(status.st_mode) ? Kind::Regular : Kind::Other;
}

FileHandle OpenToRead(const std::string& path) {
    FileHandle file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    return file.IsOpen() ? std::move(file) : Failed(FileHandle());
}

FileHandle OpenToWrite(const std::string& path) {
    FileHandle file(::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC));
    return file.IsOpen() ? std::move(file) : Failed(FileHandle());
}

FileHandle OpenExisting(const std::string& path, Access access) {
    // The links are checked, then followed by the system itself (which also knows the links
    // of /proc that name no path).
    if (!FollowLinks(path)) {
        return {};
    }
    return OpenRegular(path, access == Access::ReadWrite ? O_RDWR : O_RDONLY);
}

std::ptrdiff_t ReadSome(const FileHandle& file, char* buffer, std::size_t size) {
    for (;;) {
        const ssize_t got = ::read(file.Get(), buffer, size);
        if (got >= 0) {
            return got;
        }
        if (errno != EINTR) {
            return Failed(std::ptrdiff_t{-1});
        }
    }
}

bool WriteAll(const FileHandle& file, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(file.Get(), data, size);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return Failed(false);
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

ReadResult ReadAt(const FileHandle& file, std::span<std::byte> bytes, std::int64_t offset) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t got = ::pread(file.Get(),
                                    bytes.data() + done,
                                    bytes.size() - done,
                                    static_cast<off_t>(offset + static_cast<std::int64_t>(done)));
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return Failed(ReadResult::Failed);
        }
        // The file ended before all the bytes arrived; the bytes read so far stay in the buffer.
        if (got == 0) {
            return ReadResult::EndOfFile;
        }
        done += static_cast<std::size_t>(got);
    }
    return ReadResult::Done;
}

bool WriteAt(const FileHandle& file, std::span<const std::byte> bytes, std::int64_t offset) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t put = ::pwrite(file.Get(),
                                     bytes.data() + done,
                                     bytes.size() - done,
                                     static_cast<off_t>(offset + static_cast<std::int64_t>(done)));
        if (put < 0) {
            if (errno == EINTR) {
                continue;
            }
            return Failed(false);
        }
        // pwrite returning 0 sets no errno, and retrying could loop forever, so it is treated as a
        // failure with its own reason.
        if (put == 0) {
            RecordReason(Condition::Other, "nothing was written");
            return false;
        }
        done += static_cast<std::size_t>(put);
    }
    return true;
}

std::optional<std::int64_t> SizeOf(const FileHandle& file) {
    struct stat status {};
    if (::fstat(file.Get(), &status) != 0) {
        return Failed(std::optional<std::int64_t>());
    }
    return static_cast<std::int64_t>(status.st_size);
}

std::optional<bool> IsRegular(const FileHandle& file) {
    struct stat status {};
    if (::fstat(file.Get(), &status) != 0) {
        return Failed(std::optional<bool>());
    }
    return S_ISREG(status.st_mode);
}

bool Truncate(const FileHandle& file, std::int64_t size) {
    return ::ftruncate(file.Get(), static_cast<off_t>(size)) == 0 || Failed(false);
}

bool SyncData(const FileHandle& file) {
    return ::fdatasync(file.Get()) == 0 || Failed(false);
}

ReserveResult ReserveSpace(const FileHandle& file, std::int64_t offset, std::int64_t length) {
    // There is nothing to reserve, and fallocate would refuse a zero length with EINVAL.
    if (length <= 0) {
        return ReserveResult::Reserved;
    }
    // fallocate, not posix_fallocate: the C library's stand-in for file systems without it
    // writes bytes, and the caller must know when that would be needed.
    int result = 0;
    do {
        // Mode 0 allocates the space and, past the end, raises the file size, which gives the zero
        // extension the header promises.
        result = ::fallocate(file.Get(), 0, static_cast<off_t>(offset), static_cast<off_t>(length));
    } while (result != 0 && errno == EINTR);
    if (result == 0) {
        return ReserveResult::Reserved;
    }
    if (errno == EOPNOTSUPP || errno == ENOSYS) {
        return ReserveResult::Unsupported;
    }
    return Failed(ReserveResult::Failed);
}

LockResult TryLock(const FileHandle& file, LockKind kind) {
    const int operation = (kind == LockKind::Exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB;
    if (::flock(file.Get(), operation) == 0) {
        return LockResult::Taken;
    }
    // An interrupted attempt is reported as Busy, so the caller tries again as it would for a lock
    // that is held.
    if (errno == EWOULDBLOCK || errno == EINTR) {
        return LockResult::Busy;
    }
    return Failed(LockResult::Failed);
}

bool Remove(const std::string& path) noexcept {
    return ::unlink(path.c_str()) == 0 || Failed(false);
}

void ForEachName(const std::string& directory, const std::function<void(std::string_view)>& visit) {
    const std::unique_ptr<DIR, DirCloser> dir(::opendir(directory.c_str()));
    if (!dir) {
        return;
    }
    while (const dirent* entry = ::readdir(dir.get())) {
        visit(entry->d_name);
    }
}

unsigned long ProcessId() {
    return static_cast<unsigned long>(::getpid());
}

std::optional<std::string> FollowLinks(const std::string& path) {
    std::string name = path;
    for (int followed = 0;; ++followed) {
        struct stat status {};
        // A name that does not exist or is not a link ends the walk and is returned, so a missing
        // file is reported by the open that follows.
        if (::lstat(name.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) {
            return name;
        }
        // After 40 links the walk stops with ELOOP, as the kernel would.
        if (followed == kMaxLinks) {
            RecordErrno(ELOOP);
            return std::nullopt;
        }
        if (!MayFollow(name, status)) {
            RecordReason(Condition::AccessDenied,
                         name == path ? "it is a symbolic link that another user made in a "
                                        "shared folder"
                                      : "it leads through a symbolic link (" + name +
                                            ") that another user made in a shared folder");
            return std::nullopt;
        }
        // st_size is the target's length for ordinary links but 0 for some /proc links, so
        // PATH_MAX extra bytes keep readlink from cutting the target short.
        std::vector<char> target(static_cast<std::size_t>(status.st_size > 0 ? status.st_size : 0) +
                                 PATH_MAX);
        const ssize_t length = ::readlink(name.c_str(), target.data(), target.size());
        if (length < 0) {
            return Failed(std::optional<std::string>());
        }
        const std::string next(target.data(), static_cast<std::size_t>(length));
        // A relative target is resolved from the link's own folder: /tmp/a pointing to b continues
        // at /tmp/b.
        name = next.starts_with('/') ? next : ParentOf(name).append("/").append(next);
    }
}

FileHandle CreateNewMarked(const std::string& path) {
    // O_EXCL with O_NOFOLLOW fails with EEXIST for any existing name, a dangling link included;
    // the 0666 mode is narrowed by the umask.
    FileHandle file(::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666));
    if (!file.IsOpen()) {
        return Failed(FileHandle());
    }
    // Held until the file is closed: tells other runs that the file is in use.
    (void)::flock(file.Get(), LOCK_EX | LOCK_NB);
    return file;
}

OwnerResult TakeOwnerOf(const FileHandle& file, const std::string& model) {
    struct stat earlier {};
    struct stat now {};
    if (::stat(model.c_str(), &earlier) != 0 || ::fstat(file.Get(), &now) != 0) {
        return OwnerResult::Same;
    }
    OwnerResult result = OwnerResult::Same;
    if (earlier.st_uid != now.st_uid || earlier.st_gid != now.st_gid) {
        // Changing the owner normally needs privilege, so for an ordinary runner this fails
        // whenever the owners differ.
        if (::fchown(file.Get(), earlier.st_uid, earlier.st_gid) != 0) {
            RecordSystemError();
            return OwnerResult::NotAllowed;
        }
        result = OwnerResult::Taken;
    }
    // After the owner: a change of owner clears the set-user-ID and set-group-ID bits.
    (void)::fchmod(file.Get(), earlier.st_mode & 07777);
    return result;
}

bool Replace(const std::string& from, const std::string& to) {
    return ::rename(from.c_str(), to.c_str()) == 0 || Failed(false);
}

PlaceResult PlaceNew(const std::string& from, const std::string& to) {
    // A hard link, or where the file system has none a rename that refuses to replace.
    if (::link(from.c_str(), to.c_str()) == 0 ||
        (errno != EEXIST &&
         ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)) {
        return PlaceResult::Placed;
    }
    const int error = errno;
    if (error == EEXIST) {
        return PlaceResult::Exists;
    }
    RecordErrno(error);
    // EPERM is link's answer on file systems without hard links, and EINVAL is renameat2's answer
    // where RENAME_NOREPLACE is not supported.
    return error == EPERM || error == ENOTSUP || error == ENOSYS || error == EINVAL
               ? PlaceResult::Unsupported
               : PlaceResult::Failed;
}

void SyncDirectory(const std::string& directory) noexcept {
    // Opened read-only with O_DIRECTORY, which fsync accepts for a directory; any failure is
    // ignored.
    const FileHandle folder(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.IsOpen()) {
        (void)::fsync(folder.Get());
    }
}

FileHandle OpenToRewrite(const std::string& path) {
    // O_NOFOLLOW refuses a link as the last part of the name, and OpenRegular refuses anything
    // that is not a regular file.
    FileHandle file = OpenRegular(path, O_WRONLY | O_NOFOLLOW);
    if (!file.IsOpen()) {
        return file;
    }
    // Runs that write the same file in place take turns.
    while (::flock(file.Get(), LOCK_EX) != 0) {
        if (errno != EINTR) {
            return Failed(FileHandle());
        }
    }
    // The file is emptied only once the lock is held, so a run that is still writing is never cut
    // short.
    if (::ftruncate(file.Get(), 0) != 0) {
        return Failed(FileHandle());
    }
    return file;
}

void RemoveIfStale(const std::string& path, std::chrono::seconds age) noexcept {
    // Neither follows a link nor waits on a FIFO; a name that cannot be opened is left alone.
    const FileHandle file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!file.IsOpen()) {
        return;
    }
    struct stat status {};
    const auto now = std::chrono::system_clock::now();
    const bool removable = ::fstat(file.Get(), &status) == 0 && S_ISREG(status.st_mode) &&
                           status.st_uid == ::geteuid() &&
                           now - std::chrono::system_clock::from_time_t(status.st_mtime) > age;
    // The lock fails while a file made by CreateNewMarked is still open anywhere, and this is what
    // keeps files in use from being removed.
    if (!removable || ::flock(file.Get(), LOCK_EX | LOCK_NB) != 0) {
        return;
    }
    // Only while the name still stands for the file examined.
    struct stat named {};
    // Another run may have renamed or replaced the name since the open, so the device and inode
    // must still match.
    if (::lstat(path.c_str(), &named) == 0 && named.st_dev == status.st_dev &&
        named.st_ino == status.st_ino) {
        ::unlink(path.c_str());
    }
}

} // namespace rill::files
