#include "common/text_output.hpp"

#include <atomic>
#include <chrono>
#include <cstring>
#include <utility>

#include "common/file_system.hpp"
#include "common/run_error.hpp"

namespace rill {

namespace {

constexpr std::size_t kBufferSize = std::size_t{64} * 1024;
// Temporary files are ".<name>.<pid>.<n>" followed by this, in the directory of the name.
constexpr std::string_view kTemporarySuffix = ".rillfetch.tmp";
// A temporary file this old that no process holds was left by a run that was killed.
constexpr auto kStaleAge = std::chrono::hours(24);

std::atomic<unsigned> temporaryCounter{0};

std::string DirectoryOf(const std::string& path) {
    const auto separator = path.find_last_of(files::PathSeparators());
    if (separator == std::string::npos) {
        return ".";
    }
    // The root keeps its separator ("/", "C:\\").
    const bool root = separator == 0 || path[separator - 1] == ':';
    return path.substr(0, root ? separator + 1 : separator);
}

std::string InDirectory(const std::string& directory, std::string_view name) {
    const bool separated = files::PathSeparators().find(directory.back()) != std::string::npos;
    return directory + (separated ? "" : "/") + std::string(name);
}

std::string FileNameOf(const std::string& path) {
    const auto separator = path.find_last_of(files::PathSeparators());
    return separator == std::string::npos ? path : path.substr(separator + 1);
}

// Removes the temporary files of killed runs from a directory: ours by name, older than a day
// and not locked (a writing run holds a lock on its temporary file until it ends).
void RemoveStaleTemporaries(const std::string& directory) {
    files::ForEachName(directory, [&](std::string_view name) {
        if (name.size() > kTemporarySuffix.size() + 1 && name.front() == '.' &&
            name.ends_with(kTemporarySuffix)) {
            files::RemoveIfStale(InDirectory(directory, name), kStaleAge);
        }
    });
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
        files::Remove(temporary_);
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
    const auto fail = [&] {
        throw RunError("Cannot create output file " + path + ": " + files::LastErrorText());
    };
    const files::Kind kind = files::KindOf(path);
    if (kind == files::Kind::Other) {
        file_ = files::OpenToWrite(path);
        if (!file_.IsOpen()) {
            fail();
        }
        target_ = path;
        return;
    }
    target_ = files::LinkTarget(path);
    const std::string directory = DirectoryOf(target_);
    RemoveStaleTemporaries(directory);
    const std::string prefix = InDirectory(directory, ".") + FileNameOf(target_) + "." +
                               std::to_string(files::ProcessId()) + ".";
    std::string temporary;
    bool exists = false;
    do {
        temporary = prefix + std::to_string(temporaryCounter++) + std::string(kTemporarySuffix);
        file_ = files::CreateNewLocked(temporary, exists);
    } while (!file_.IsOpen() && exists);
    if (!file_.IsOpen()) {
        fail();
    }
    temporary_ = temporary;
    if (kind == files::Kind::Regular) {
        // The new file keeps the permissions of the one it replaces.
        files::CopyPermissions(file_, path);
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
    if (!files::WriteAll(file_, data, size)) {
        throw RunError("Cannot write output file " + path_ + ": " + files::LastErrorText());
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
        if (!files::Replace(temporary_, target_)) {
            const std::string reason = files::LastErrorText();
            Discard();
            throw RunError("Cannot write output file " + path_ + ": " + reason);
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
        throw RunError("Cannot close output file " + path_ + ": " + std::strerror(error));
    }
}

} // namespace rill
