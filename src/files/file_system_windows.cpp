// Files through the wide API: every name is UTF-8 turned into UTF-16, handles are opened with
// every share mode (so that a file being written can be read and renamed into place, and other
// programs may read and write as they do on Linux; locks decide) and wrapped in C runtime
// descriptors, which own them.
#include <algorithm>
#include <fcntl.h>
#include <io.h>
#include <memory>
#include <windows.h>

#include "files/file_system.hpp"
#include "files/system_error.hpp"
#include "files/wide_text.hpp"

namespace rill::files {

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
constexpr int kReplaceAttempts = 5;
constexpr DWORD kReplacePauseMilliseconds = 200;
constexpr DWORD kChunk = 1U << 30U;

struct SearchCloser {
    void operator()(HANDLE search) const { ::FindClose(search); }
};

template <typename T> T Failed(T result) {
    RecordSystemError();
    return result;
}

HANDLE HandleOf(const FileHandle& file) {
    return reinterpret_cast<HANDLE>(::_get_osfhandle(file.Get()));
}

FileHandle Open(const std::string& path, DWORD access, DWORD disposition) {
    const HANDLE handle = ::CreateFileW(wide::FromUtf8(path).c_str(),
                                        access,
                                        kShareAll,
                                        nullptr,
                                        disposition,
                                        FILE_ATTRIBUTE_NORMAL,
                                        nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return Failed(FileHandle());
    }
    const int flags = (access & GENERIC_WRITE) == 0  ? _O_RDONLY
                      : (access & GENERIC_READ) == 0 ? _O_WRONLY
                                                     : _O_RDWR;
    const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), flags | _O_BINARY);
    if (fd < 0) {
        ::CloseHandle(handle);
        RecordReason(Condition::Other, "out of file descriptors");
        return {};
    }
    return FileHandle(fd);
}

OVERLAPPED At(std::int64_t offset) {
    OVERLAPPED overlapped{};
    overlapped.Offset = static_cast<DWORD>(static_cast<std::uint64_t>(offset) & 0xFFFFFFFFU);
    overlapped.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(offset) >> 32U);
    return overlapped;
}

// The "in use" mark of a file being written: a lock on one byte far beyond any data. Windows
// locks keep others from reading and writing the range they cover, so the mark must not
// cover the text.
bool LockInUseMark(HANDLE handle, DWORD flags) {
    OVERLAPPED at{};
    at.Offset = MAXDWORD;
    at.OffsetHigh = 0x7FFFFFFF;
    return ::LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | flags, 0, 1, 0, &at) != 0;
}

} // namespace

std::string_view PathSeparators() {
    return "/\\";
}

Kind KindOf(const std::string& path) {
    const DWORD attributes = ::GetFileAttributesW(wide::FromUtf8(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return Kind::Missing;
    }
    return (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) != 0 ? Kind::Other
                                                                                  : Kind::Regular;
}

FileHandle OpenToRead(const std::string& path) {
    return Open(path, GENERIC_READ, OPEN_EXISTING);
}

FileHandle OpenToWrite(const std::string& path) {
    return Open(path, GENERIC_WRITE, OPEN_EXISTING);
}

FileHandle OpenExisting(const std::string& path, Access access) {
    FileHandle file =
        Open(path,
             access == Access::ReadWrite ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ,
             OPEN_EXISTING);
    if (!file.IsOpen()) {
        return file;
    }
    const std::optional<bool> regular = IsRegular(file);
    if (!regular) {
        return {};
    }
    if (!*regular) {
        RecordReason(Condition::AccessDenied, "it is not a regular file");
        return {};
    }
    return file;
}

std::ptrdiff_t ReadSome(const FileHandle& file, char* buffer, std::size_t size) {
    DWORD got = 0;
    const DWORD wanted = size > MAXDWORD ? MAXDWORD : static_cast<DWORD>(size);
    if (::ReadFile(HandleOf(file), buffer, wanted, &got, nullptr) == 0) {
        return Failed(std::ptrdiff_t{-1});
    }
    return static_cast<std::ptrdiff_t>(got);
}

bool WriteAll(const FileHandle& file, const char* data, std::size_t size) {
    while (size > 0) {
        const DWORD piece = size > kChunk ? kChunk : static_cast<DWORD>(size);
        DWORD written = 0;
        if (::WriteFile(HandleOf(file), data, piece, &written, nullptr) == 0) {
            return Failed(false);
        }
        data += written;
        size -= written;
    }
    return true;
}

ReadResult ReadAt(const FileHandle& file, std::span<std::byte> bytes, std::int64_t offset) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        OVERLAPPED overlapped = At(offset + static_cast<std::int64_t>(done));
        const auto wanted = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, kChunk));
        DWORD got = 0;
        if (::ReadFile(HandleOf(file), bytes.data() + done, wanted, &got, &overlapped) == 0) {
            if (::GetLastError() != ERROR_HANDLE_EOF) {
                return Failed(ReadResult::Failed);
            }
            got = 0;
        }
        if (got == 0) {
            return ReadResult::EndOfFile;
        }
        done += got;
    }
    return ReadResult::Done;
}

bool WriteAt(const FileHandle& file, std::span<const std::byte> bytes, std::int64_t offset) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        OVERLAPPED overlapped = At(offset + static_cast<std::int64_t>(done));
        const auto wanted = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, kChunk));
        DWORD put = 0;
        if (::WriteFile(HandleOf(file), bytes.data() + done, wanted, &put, &overlapped) == 0) {
            return Failed(false);
        }
        if (put == 0) {
            RecordReason(Condition::Other, "nothing was written");
            return false;
        }
        done += put;
    }
    return true;
}

std::optional<std::int64_t> SizeOf(const FileHandle& file) {
    LARGE_INTEGER size{};
    if (::GetFileSizeEx(HandleOf(file), &size) == 0) {
        return Failed(std::optional<std::int64_t>());
    }
    return size.QuadPart;
}

std::optional<bool> IsRegular(const FileHandle& file) {
    const DWORD type = ::GetFileType(HandleOf(file));
    if (type == FILE_TYPE_UNKNOWN && ::GetLastError() != NO_ERROR) {
        return Failed(std::optional<bool>());
    }
    BY_HANDLE_FILE_INFORMATION information{};
    return type == FILE_TYPE_DISK &&
           ::GetFileInformationByHandle(HandleOf(file), &information) != 0 &&
           (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool Truncate(const FileHandle& file, std::int64_t size) {
    FILE_END_OF_FILE_INFO end{};
    end.EndOfFile.QuadPart = size;
    return ::SetFileInformationByHandle(HandleOf(file), FileEndOfFileInfo, &end, sizeof end) != 0 ||
           Failed(false);
}

bool SyncData(const FileHandle& file) {
    return ::FlushFileBuffers(HandleOf(file)) != 0 || Failed(false);
}

// Files that are not sparse have disk space behind every byte up to their end: only the part
// past the end needs it, and extending the file gives it.
ReserveResult ReserveSpace(const FileHandle& file, std::int64_t offset, std::int64_t length) {
    if (length <= 0) {
        return ReserveResult::Reserved;
    }
    BY_HANDLE_FILE_INFORMATION information{};
    if (::GetFileInformationByHandle(HandleOf(file), &information) == 0) {
        return Failed(ReserveResult::Failed);
    }
    const auto size = static_cast<std::int64_t>(
        (static_cast<std::uint64_t>(information.nFileSizeHigh) << 32U) | information.nFileSizeLow);
    if (offset + length > size && !Truncate(file, offset + length)) {
        return ReserveResult::Failed;
    }
    return offset >= size || (information.dwFileAttributes & FILE_ATTRIBUTE_SPARSE_FILE) == 0
               ? ReserveResult::Reserved
               : ReserveResult::Unsupported;
}

// Windows locks are mandatory: the lock covers every byte the file can have, and the holder
// reads and writes through the handle that holds it.
LockResult TryLock(const FileHandle& file, LockKind kind) {
    const DWORD flags =
        (kind == LockKind::Exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0U) | LOCKFILE_FAIL_IMMEDIATELY;
    OVERLAPPED overlapped{};
    if (::LockFileEx(HandleOf(file), flags, 0, MAXDWORD, MAXDWORD, &overlapped) != 0) {
        return LockResult::Taken;
    }
    const DWORD error = ::GetLastError();
    if (error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING) {
        return LockResult::Busy;
    }
    return Failed(LockResult::Failed);
}

bool Remove(const std::string& path) noexcept {
    return ::DeleteFileW(wide::FromUtf8(path).c_str()) != 0 || Failed(false);
}

void ForEachName(const std::string& directory, const std::function<void(std::string_view)>& visit) {
    WIN32_FIND_DATAW entry{};
    const HANDLE first = ::FindFirstFileW(wide::FromUtf8(directory + "\\*").c_str(), &entry);
    if (first == INVALID_HANDLE_VALUE) {
        return;
    }
    const std::unique_ptr<void, SearchCloser> search(first);
    do {
        visit(wide::ToUtf8(entry.cFileName));
    } while (::FindNextFileW(search.get(), &entry) != 0);
}

unsigned long ProcessId() {
    return ::GetCurrentProcessId();
}

std::optional<std::string> FollowLinks(const std::string& path) {
    // The full name: a drive-relative name ("C:out.txt") has no folder part of its own to put
    // the temporary file in.
    const std::wstring name = wide::FromUtf8(path);
    const DWORD length = ::GetFullPathNameW(name.c_str(), 0, nullptr, nullptr);
    if (length == 0) {
        return path;
    }
    std::wstring full(length, L'\0');
    const DWORD written = ::GetFullPathNameW(name.c_str(), length, full.data(), nullptr);
    if (written == 0 || written >= length) {
        return path;
    }
    full.resize(written);
    return wide::ToUtf8(full);
}

FileHandle CreateNewMarked(const std::string& path) {
    FileHandle file = Open(path, GENERIC_READ | GENERIC_WRITE, CREATE_NEW);
    if (file.IsOpen()) {
        // Kept until the handle closes; other runs see the file is in use.
        (void)LockInUseMark(HandleOf(file), LOCKFILE_FAIL_IMMEDIATELY);
    }
    return file;
}

OwnerResult TakeOwnerOf(const FileHandle& /*file*/, const std::string& /*model*/) {
    // The new file inherits the folder's access rules, as a file saved there by hand does.
    return OwnerResult::Same;
}

bool Replace(const std::string& from, const std::string& to) {
    const std::wstring source = wide::FromUtf8(from);
    const std::wstring target = wide::FromUtf8(to);
    // A reader that opened the earlier file without delete sharing (a virus scanner, a backup,
    // a web server sending it) blocks the replacement for a moment; it is tried again for a
    // second before the run gives up and keeps the earlier file.
    for (int attempt = 1;; ++attempt) {
        if (::MoveFileExW(source.c_str(),
                          target.c_str(),
                          MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0) {
            return true;
        }
        const DWORD error = ::GetLastError();
        if (attempt == kReplaceAttempts ||
            (error != ERROR_SHARING_VIOLATION && error != ERROR_ACCESS_DENIED)) {
            return Failed(false);
        }
        ::Sleep(kReplacePauseMilliseconds);
    }
}

PlaceResult PlaceNew(const std::string& from, const std::string& to) {
    // Without MOVEFILE_REPLACE_EXISTING the move puts the whole file in place unless one of
    // that name is there already.
    if (::MoveFileExW(wide::FromUtf8(from).c_str(),
                      wide::FromUtf8(to).c_str(),
                      MOVEFILE_WRITE_THROUGH) != 0) {
        return PlaceResult::Placed;
    }
    const DWORD error = ::GetLastError();
    if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) {
        return PlaceResult::Exists;
    }
    return Failed(PlaceResult::Failed);
}

void SyncDirectory(const std::string& /*directory*/) noexcept {
    // MOVEFILE_WRITE_THROUGH has made the new name durable.
}

FileHandle OpenToRewrite(const std::string& path) {
    FileHandle file = Open(path, GENERIC_WRITE, OPEN_EXISTING);
    if (!file.IsOpen()) {
        return file;
    }
    const std::optional<bool> regular = IsRegular(file);
    if (!regular || !*regular) {
        if (regular) {
            RecordReason(Condition::AccessDenied, "it is not a regular file");
        }
        return {};
    }
    // Runs that write the same file in place take turns.
    if (!LockInUseMark(HandleOf(file), 0) || !Truncate(file, 0)) {
        return Failed(FileHandle());
    }
    return file;
}

void RemoveIfStale(const std::string& path, std::chrono::seconds age) noexcept {
    const FileHandle file = Open(path, GENERIC_READ, OPEN_EXISTING);
    if (!file.IsOpen()) {
        return;
    }
    const HANDLE handle = HandleOf(file);
    FILETIME written{};
    FILETIME now{};
    ::GetSystemTimeAsFileTime(&now);
    if (::GetFileTime(handle, nullptr, nullptr, &written) == 0 ||
        ::GetFileType(handle) != FILE_TYPE_DISK) {
        return;
    }
    const auto ticks = [](FILETIME t) {
        return (static_cast<unsigned long long>(t.dwHighDateTime) << 32U) | t.dwLowDateTime;
    };
    // File times count 100 ns.
    const unsigned long long limit = static_cast<unsigned long long>(age.count()) * 10'000'000ULL;
    if (ticks(now) > ticks(written) && ticks(now) - ticks(written) > limit &&
        LockInUseMark(handle, LOCKFILE_FAIL_IMMEDIATELY)) {
        ::DeleteFileW(wide::FromUtf8(path).c_str());
    }
}

} // namespace rill::files
