// The DSS library's file calls on Windows: files opened through the wide API with every share
// mode (other programs may read and write as they do on Linux; the lock below decides), C
// runtime descriptors around the handles, positioned reads and writes, and LockFileEx over the
// whole file.
#include <atomic>
#include <fcntl.h>
#include <io.h>
#include <thread>
#include <utility>
#include <windows.h>

#include "hecdss/dss_error.hpp"
#include "hecdss/file_descriptor.hpp"

namespace hecdss {

namespace {

// Gives the DSS library its file operations on Windows. Each file is opened as a handle with
// CreateFileW and then wrapped in a C runtime descriptor by Adopt, so FileDescriptor holds an int
// while every operation here gets the handle back through HandleOf. Reads and writes pass their
// byte position in an OVERLAPPED built by At and run in pieces of at most kChunk bytes, so they
// never rely on a shared file position. CreateWhole writes a new file under a temporary name and
// then moves it into place. LockFile polls LockFileEx until a deadline, and every failure becomes
// a DssError carrying the system's text from SystemText.
std::atomic<unsigned> temporaryCounter{0};

// Converts length UTF-16 units to UTF-8 in two calls, the first sizing the result and the second
// filling it; a length of zero or less gives an empty string without calling Windows.
std::string Narrow(const wchar_t* text, int length) {
    if (length <= 0) {
        return {};
    }
    const int bytes = ::WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(bytes), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text, length, out.data(), bytes, nullptr, nullptr);
    return out;
}

// The system's text for an error code, without its closing full stop and line break.
std::string SystemText(DWORD error) {
    wchar_t* buffer = nullptr;
    // FORMAT_MESSAGE_ALLOCATE_BUFFER makes Windows allocate the text and store its address in
    // buffer, hence the pointer-to-pointer cast; the buffer is handed back with LocalFree once it
    // has been converted.
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr,
        error,
        0,
        reinterpret_cast<wchar_t*>(&buffer),
        0,
        nullptr);
    // length is 0 when Windows has no message for the code; Narrow then gives an empty text, and
    // the numbered form below is used instead.
    std::string text = Narrow(buffer, static_cast<int>(length));
    ::LocalFree(buffer);
    // For example "Access is denied.\r\n" becomes "Access is denied", so callers can append it
    // after a colon.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' ||
                             text.back() == '.')) {
        text.pop_back();
    }
    return text.empty() ? "system error " + std::to_string(error) : text;
}

HANDLE HandleOf(const FileDescriptor& fd) {
    // _get_osfhandle maps the runtime descriptor back to the handle it wraps; the descriptor keeps
    // ownership, so this handle is never closed on its own.
    return reinterpret_cast<HANDLE>(::_get_osfhandle(fd.Get()));
}

// A descriptor around a handle just opened; the descriptor owns (and closes) the handle.
FileDescriptor Adopt(HANDLE handle, int flags) {
    // _O_BINARY is always added so the runtime never translates line endings; flags carries the
    // read-only or read-write mode chosen by the caller.
    const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), flags | _O_BINARY);
    if (fd < 0) {
        ::CloseHandle(handle);
        throw DssError(DssErrorKind::CannotOpen, "cannot open a file: out of descriptors");
    }
    return FileDescriptor(fd);
}

// Splits a 64-bit byte offset into the two 32-bit halves of an OVERLAPPED. For example, 4294967312
// gives Offset 16 and OffsetHigh 1.
OVERLAPPED At(std::int64_t offset) {
    OVERLAPPED overlapped{};
    overlapped.Offset = static_cast<DWORD>(static_cast<std::uint64_t>(offset) & 0xFFFFFFFFU);
    overlapped.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(offset) >> 32U);
    return overlapped;
}

// Other programs may open the file in any mode; exclusion between users is left to LockFile.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// Pieces of at most 1 GiB keep each request within the DWORD count that ReadFile and WriteFile
// take.
constexpr DWORD kChunk = 1U << 30U;

} // namespace

// fd_ becomes -1 before _close runs, so a second Close, even one after a failed close, returns at
// once and never closes the number twice.
void FileDescriptor::Close(const std::string& what) {
    if (fd_ < 0) {
        return;
    }
    if (::_close(std::exchange(fd_, -1)) != 0) {
        throw DssError(DssErrorKind::Io, "cannot close " + what);
    }
}

std::optional<FileDescriptor> OpenExisting(const std::filesystem::path& path, Access access) {
    const DWORD wanted = access == Access::ReadWrite ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ;
    const HANDLE handle = ::CreateFileW(
        path.c_str(), wanted, kShareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        // Only a missing file or a missing directory gives nullopt, so the caller can create the
        // file. Any other failure, such as a sharing or permission error, throws CannotOpen.
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
            return std::nullopt;
        }
        throw DssError(DssErrorKind::CannotOpen,
                       "cannot open " + Utf8Text(path) + ": " + SystemText(error));
    }
    FileDescriptor fd = Adopt(handle, access == Access::ReadWrite ? _O_RDWR : _O_RDONLY);
    // The opened object must be an ordinary disk file before anything reads it; otherwise the
    // descriptor is destroyed by the throw.
    if (!IsRegularFile(fd, Utf8Text(path))) {
        throw DssError(DssErrorKind::CannotOpen,
                       "cannot open " + Utf8Text(path) + ": it is not a regular file");
    }
    return fd;
}

void CreateWhole(const std::filesystem::path& path, std::span<const std::byte> bytes) {
    const std::string name = Utf8Text(path);
    std::filesystem::path temporary = path;
    // The temporary sits next to the target, so the move stays in one directory. Its name adds the
    // process id and a per-process counter, so data.dss becomes .data.dss.1234.0.tmp and no two
    // creators share a name.
    temporary.replace_filename(PathFromUtf8("." + Utf8Text(path.filename()) + "." +
                                            std::to_string(::GetCurrentProcessId()) + "." +
                                            std::to_string(temporaryCounter++) + ".tmp"));
    // CREATE_NEW fails instead of reusing a temporary of the same name that already exists.
    const HANDLE handle = ::CreateFileW(temporary.c_str(),
                                        GENERIC_READ | GENERIC_WRITE,
                                        kShareAll,
                                        nullptr,
                                        CREATE_NEW,
                                        FILE_ATTRIBUTE_NORMAL,
                                        nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        throw DssError(DssErrorKind::CannotOpen,
                       "cannot create " + name + ": " + SystemText(::GetLastError()));
    }
    // The guard deletes the temporary on every exit, including throws. After a successful move the
    // name is gone, so that delete simply fails and its result is ignored.
    struct RemoveTemporary {
        const std::filesystem::path& file;
        ~RemoveTemporary() { ::DeleteFileW(file.c_str()); }
    } removeTemporary{temporary};
    {
        // The bytes are written and flushed, and the handle is closed, all before the move, so a
        // file under the final name only appears with all its bytes.
        FileDescriptor fd = Adopt(handle, _O_RDWR);
        WriteAt(fd, bytes, 0, name);
        SyncData(fd, name);
        fd.Close(name);
    }
    // Without MOVEFILE_REPLACE_EXISTING the move puts the whole file in place unless one of that
    // name is there already.
    if (::MoveFileExW(temporary.c_str(), path.c_str(), MOVEFILE_WRITE_THROUGH) == 0) {
        const DWORD error = ::GetLastError();
        // When another file already holds the name, that file is kept, the call returns normally
        // and the guard deletes the temporary, so CreateWhole never overwrites a file.
        if (error != ERROR_ALREADY_EXISTS && error != ERROR_FILE_EXISTS) {
            throw DssError(DssErrorKind::CannotOpen,
                           "cannot create " + name + ": " + SystemText(error));
        }
    }
}

void ReadAt(const FileDescriptor& fd,
            std::span<std::byte> bytes,
            std::int64_t offset,
            const std::string& what) {
    // Fills the whole span or throws; a short read just continues from the byte where it stopped.
    std::size_t done = 0;
    while (done < bytes.size()) {
        OVERLAPPED overlapped = At(offset + static_cast<std::int64_t>(done));
        const auto wanted = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, kChunk));
        DWORD got = 0;
        if (::ReadFile(HandleOf(fd), bytes.data() + done, wanted, &got, &overlapped) == 0) {
            const DWORD error = ::GetLastError();
            // Reading at or past the end may report ERROR_HANDLE_EOF rather than a zero count.
            // Both cases mean the file ended before the span was full, which is reported as
            // Corrupt, not Io.
            if (error != ERROR_HANDLE_EOF) {
                throw DssError(DssErrorKind::Io,
                               "cannot read " + what + " at byte " + std::to_string(offset) + ": " +
                                   SystemText(error));
            }
            got = 0;
        }
        if (got == 0) {
            throw DssError(DssErrorKind::Corrupt,
                           "cannot read " + what + " at byte " + std::to_string(offset) +
                               ": the file ends early");
        }
        done += got;
    }
}

void WriteAt(const FileDescriptor& fd,
             std::span<const std::byte> bytes,
             std::int64_t offset,
             const std::string& what) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        OVERLAPPED overlapped = At(offset + static_cast<std::int64_t>(done));
        const auto wanted = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, kChunk));
        DWORD put = 0;
        if (::WriteFile(HandleOf(fd), bytes.data() + done, wanted, &put, &overlapped) == 0) {
            throw DssError(DssErrorKind::Io,
                           "cannot write " + what + " at byte " + std::to_string(offset) + ": " +
                               SystemText(::GetLastError()));
        }
        // A write that succeeds but reports zero bytes would repeat forever, so it throws instead.
        if (put == 0) {
            throw DssError(DssErrorKind::Io,
                           "cannot write " + what + " at byte " + std::to_string(offset) +
                               ": nothing was written");
        }
        done += put;
    }
}

std::int64_t FileSize(const FileDescriptor& fd, const std::string& what) {
    LARGE_INTEGER size{};
    if (::GetFileSizeEx(HandleOf(fd), &size) == 0) {
        throw DssError(DssErrorKind::Io,
                       "cannot examine " + what + ": " + SystemText(::GetLastError()));
    }
    return size.QuadPart;
}

bool IsRegularFile(const FileDescriptor& fd, const std::string& what) {
    const DWORD type = ::GetFileType(HandleOf(fd));
    // FILE_TYPE_UNKNOWN is returned both for an unknown type and on failure; only a last error
    // other than NO_ERROR counts as failure.
    if (type == FILE_TYPE_UNKNOWN && ::GetLastError() != NO_ERROR) {
        throw DssError(DssErrorKind::Io,
                       "cannot examine " + what + ": " + SystemText(::GetLastError()));
    }
    BY_HANDLE_FILE_INFORMATION information{};
    // A disk object that is a directory is not regular, and a failed information call also gives
    // false instead of a throw.
    return type == FILE_TYPE_DISK &&
           ::GetFileInformationByHandle(HandleOf(fd), &information) != 0 &&
           (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

void Truncate(const FileDescriptor& fd, std::int64_t size, const std::string& what) {
    FILE_END_OF_FILE_INFO end{};
    end.EndOfFile.QuadPart = size;
    // Setting the end of file moves it to size, whether that shrinks or extends the file.
    if (::SetFileInformationByHandle(HandleOf(fd), FileEndOfFileInfo, &end, sizeof end) == 0) {
        throw DssError(DssErrorKind::Io,
                       "cannot truncate " + what + ": " + SystemText(::GetLastError()));
    }
}

void SyncData(const FileDescriptor& fd, const std::string& what) {
    // FlushFileBuffers writes out all buffered data of the file behind this handle.
    if (::FlushFileBuffers(HandleOf(fd)) == 0) {
        throw DssError(DssErrorKind::Io,
                       "cannot flush " + what + ": " + SystemText(::GetLastError()));
    }
}

// Windows locks are mandatory: the lock covers every byte the file can have, and the holder
// reads and writes through the handle that holds it.
bool LockFile(const FileDescriptor& fd, LockKind kind, std::chrono::milliseconds timeout) {
    // LOCKFILE_FAIL_IMMEDIATELY keeps each attempt from blocking, so the loop can honour timeout
    // by polling every 50 ms.
    const DWORD flags =
        (kind == LockKind::Exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0U) | LOCKFILE_FAIL_IMMEDIATELY;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        OVERLAPPED overlapped{};
        // The range starts at byte 0 and has MAXDWORD in both length halves, so it also covers
        // bytes the file gains later.
        if (::LockFileEx(HandleOf(fd), flags, 0, MAXDWORD, MAXDWORD, &overlapped) != 0) {
            return true;
        }
        const DWORD error = ::GetLastError();
        // ERROR_LOCK_VIOLATION and ERROR_IO_PENDING both mean the lock is held and another attempt
        // follows; any other error throws.
        if (error != ERROR_LOCK_VIOLATION && error != ERROR_IO_PENDING) {
            throw DssError(DssErrorKind::Io, "cannot lock the file: " + SystemText(error));
        }
        // A timeout of zero makes exactly one attempt. With 10 s the loop makes about 200 attempts
        // before returning false.
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

// Files that are not sparse have disk space behind every byte up to their end: only the part
// past the end needs it, and extending the file gives it.
bool ReserveSpace(const FileDescriptor& fd,
                  std::int64_t offset,
                  std::int64_t length,
                  const std::string& what) {
    if (length <= 0) {
        return true;
    }
    BY_HANDLE_FILE_INFORMATION information{};
    if (::GetFileInformationByHandle(HandleOf(fd), &information) == 0) {
        throw DssError(DssErrorKind::Io,
                       "cannot examine " + what + ": " + SystemText(::GetLastError()));
    }
    // The size is rebuilt from its high and low halves, which ReserveSpace also needs for the
    // sparse check below.
    const std::int64_t size = static_cast<std::int64_t>(
        (static_cast<std::uint64_t>(information.nFileSizeHigh) << 32U) | information.nFileSizeLow);
    // The file only grows here; a range already inside the file leaves its size as it was.
    if (offset + length > size) {
        FILE_END_OF_FILE_INFO end{};
        end.EndOfFile.QuadPart = offset + length;
        if (::SetFileInformationByHandle(HandleOf(fd), FileEndOfFileInfo, &end, sizeof end) == 0) {
            throw DssError(DssErrorKind::Io,
                           "cannot write " + what + " at byte " + std::to_string(offset) + ": " +
                               SystemText(::GetLastError()));
        }
    }
    // Say size is 1000. Offset 1200 returns true whether the file is sparse or not. Offset 500
    // with length 1000 extends the file to 1500 but returns true only when the file is not sparse.
    return offset >= size || (information.dwFileAttributes & FILE_ATTRIBUTE_SPARSE_FILE) == 0;
}

} // namespace hecdss
