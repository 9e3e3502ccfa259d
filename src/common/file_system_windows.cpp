// Files through the wide API: every name is UTF-8 turned into UTF-16, handles are opened with
// every share mode (so that a file being written can be read and renamed into place) and
// wrapped in C runtime descriptors, which own them.
#include <fcntl.h>
#include <io.h>
#include <memory>
#include <windows.h>

#include "common/file_system.hpp"
#include "common/wide_text.hpp"

namespace rill::files {

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
constexpr int kReplaceAttempts = 5;
constexpr DWORD kReplacePauseMilliseconds = 200;

thread_local DWORD lastError = 0;

struct SearchCloser {
    void operator()(HANDLE search) const { ::FindClose(search); }
};

template <typename T> T Failed(T result) {
    lastError = ::GetLastError();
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
    const int flags = (access & GENERIC_WRITE) != 0 ? _O_WRONLY : _O_RDONLY;
    const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), flags | _O_BINARY);
    if (fd < 0) {
        ::CloseHandle(handle);
        lastError = ERROR_TOO_MANY_OPEN_FILES;
        return FileHandle();
    }
    return FileHandle(fd);
}

// The "in use" mark of a file being written: a lock on one byte far beyond any data. Windows
// locks keep others from reading and writing the range they cover, so the mark must not
// cover the text.
bool LockInUseMark(HANDLE handle) {
    OVERLAPPED at{};
    at.Offset = MAXDWORD;
    at.OffsetHigh = 0x7FFFFFFF;
    return ::LockFileEx(
               handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at) != 0;
}

} // namespace

std::string_view PathSeparators() {
    return "/\\";
}

std::string LastErrorText() {
    return wide::ErrorText(lastError);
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

FileHandle CreateNewLocked(const std::string& path, bool& exists) {
    FileHandle file = Open(path, GENERIC_WRITE, CREATE_NEW);
    exists =
        !file.IsOpen() && (lastError == ERROR_FILE_EXISTS || lastError == ERROR_ALREADY_EXISTS);
    if (file.IsOpen()) {
        // Kept until the handle closes; other runs see the file is in use.
        (void)LockInUseMark(HandleOf(file));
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
        const DWORD piece = size > (1U << 30U) ? (1U << 30U) : static_cast<DWORD>(size);
        DWORD written = 0;
        if (::WriteFile(HandleOf(file), data, piece, &written, nullptr) == 0) {
            return Failed(false);
        }
        data += written;
        size -= written;
    }
    return true;
}

void CopyPermissions(const FileHandle& /*file*/, const std::string& /*model*/) {
    // The new file inherits the folder's access rules, as a file saved there by hand does.
}

std::string LinkTarget(const std::string& path) {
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
            lastError = error;
            return false;
        }
        ::Sleep(kReplacePauseMilliseconds);
    }
}

void Remove(const std::string& path) noexcept {
    ::DeleteFileW(wide::FromUtf8(path).c_str());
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
        LockInUseMark(handle)) {
        ::DeleteFileW(wide::FromUtf8(path).c_str());
    }
}

unsigned long ProcessId() {
    return ::GetCurrentProcessId();
}

} // namespace rill::files
