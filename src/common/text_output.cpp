#include "common/text_output.hpp"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "common/run_error.hpp"

namespace rill {

namespace {

constexpr std::size_t kBufferSize = std::size_t{64} * 1024;
// Temporary files are ".<name>.<pid>.<n>" followed by this, in the directory of the name.
constexpr std::string_view kTemporarySuffix = ".rillfetch.tmp";
// A temporary file this old that no process holds was left by a run that was killed.
constexpr auto kStaleAge = std::chrono::hours(24);

std::atomic<unsigned> temporaryCounter{0};

std::string SystemText(int error) {
    return std::strerror(error);
}

std::string DirectoryOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string FileNameOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Removes the temporary files of killed runs from a directory: ours by name, older than a day
// and not locked (a writing run holds a lock on its temporary file until it ends). Anything
// that cannot be examined is left alone.
void RemoveStaleTemporaries(const std::string& directory) {
    DIR* dir = ::opendir(directory.c_str());
    if (dir == nullptr) {
        return;
    }
    const auto now = std::chrono::system_clock::now();
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name.size() <= kTemporarySuffix.size() + 1 || name.front() != '.' ||
            !name.ends_with(kTemporarySuffix)) {
            continue;
        }
        const std::string path = directory + "/" + std::string(name);
        const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            continue;
        }
        struct stat status {};
        const bool old = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) &&
                         now - std::chrono::system_clock::from_time_t(status.st_mtime) > kStaleAge;
        if (old && ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            ::unlink(path.c_str());
        }
        ::close(fd);
    }
    ::closedir(dir);
}

// The name a new file replaces: symbolic links followed, so that the link stays and its
// target gets the new content.
std::string ResolvedTarget(const std::string& path) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) {
        return path;
    }
    char resolved[PATH_MAX];
    return ::realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : path;
}

} // namespace

TextOutput::TextOutput(TextOutput&& other) noexcept
    : file_(std::move(other.file_)), path_(std::move(other.path_)),
      target_(std::move(other.target_)), temporary_(std::exchange(other.temporary_, {})),
      buffer_(std::move(other.buffer_)) {}

TextOutput& TextOutput::operator=(TextOutput&& other) noexcept {
    if (this != &other) {
        Discard();
        file_ = std::move(other.file_);
        path_ = std::move(other.path_);
        target_ = std::move(other.target_);
        temporary_ = std::exchange(other.temporary_, {});
        buffer_ = std::move(other.buffer_);
    }
    return *this;
}

TextOutput::~TextOutput() {
    Discard();
}

void TextOutput::Discard() noexcept {
    if (!temporary_.empty()) {
        ::unlink(temporary_.c_str());
        temporary_.clear();
    }
    file_.Close();
    buffer_.clear();
}

void TextOutput::Open(const std::string& path) {
    if (file_.IsOpen()) {
        Close();
    }
    path_ = path;
    buffer_.clear();
    buffer_.reserve(kBufferSize);
    const auto fail = [&](int error) {
        throw RunError("Cannot create output file " + path + ": " + SystemText(error));
    };
    struct stat existing {};
    const bool exists = ::stat(path.c_str(), &existing) == 0;
    if (exists && !S_ISREG(existing.st_mode)) {
        file_ = FileHandle(::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC));
        if (!file_.IsOpen()) {
            fail(errno);
        }
        target_ = path;
        return;
    }
    target_ = ResolvedTarget(path);
    const std::string directory = DirectoryOf(target_);
    RemoveStaleTemporaries(directory);
    const std::string prefix =
        directory + "/." + FileNameOf(target_) + "." + std::to_string(::getpid()) + ".";
    std::string temporary;
    do {
        temporary = prefix + std::to_string(temporaryCounter++) + std::string(kTemporarySuffix);
        file_ =
            FileHandle(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    } while (!file_.IsOpen() && errno == EEXIST);
    if (!file_.IsOpen()) {
        fail(errno);
    }
    temporary_ = temporary;
    // Held until the run ends: tells other runs that this temporary file is in use.
    (void)::flock(file_.Get(), LOCK_EX | LOCK_NB);
    if (exists) {
        // The new file keeps the permissions of the one it replaces.
        (void)::fchmod(file_.Get(), existing.st_mode & 07777);
    }
}

void TextOutput::Write(std::string_view text) {
    if (!file_.IsOpen()) {
        throw RunError("Output file is not open" + (path_.empty() ? "" : ": " + path_));
    }
    if (buffer_.size() + text.size() > kBufferSize) {
        Flush();
        if (text.size() >= kBufferSize) {
            WriteAll(text.data(), text.size());
            return;
        }
    }
    buffer_.append(text);
}

void TextOutput::WriteLine(std::string_view text) {
    Write(text);
    Write("\r\n");
}

void TextOutput::Flush() {
    if (file_.IsOpen() && !buffer_.empty()) {
        // Cleared first so that a failed write is not tried again.
        std::string pending;
        pending.swap(buffer_);
        buffer_.reserve(kBufferSize);
        WriteAll(pending.data(), pending.size());
    }
}

void TextOutput::WriteAll(const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(file_.Get(), data, size);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw RunError("Cannot write output file " + path_ + ": " + SystemText(errno));
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
}

void TextOutput::Commit() {
    if (!file_.IsOpen()) {
        return;
    }
    try {
        Flush();
    } catch (...) {
        Discard();
        throw;
    }
    if (!temporary_.empty()) {
        if (::rename(temporary_.c_str(), target_.c_str()) != 0) {
            const int error = errno;
            Discard();
            throw RunError("Cannot write output file " + path_ + ": " + SystemText(error));
        }
        temporary_.clear();
    }
}

void TextOutput::Close() {
    if (!file_.IsOpen()) {
        return;
    }
    Commit();
    if (const int error = file_.Close(); error != 0) {
        throw RunError("Cannot close output file " + path_ + ": " + SystemText(error));
    }
}

} // namespace rill
