/*
 * Buffers a run's output text in memory and hands it to a files::WholeFile in chunks of up to 64
 * KiB. Write collects text, Flush empties the buffer into the file, Commit flushes and then
 * publishes the file, and Close commits and then releases it. Each failure throws RunError naming
 * the path, while Discard drops the buffer and the uncommitted file without writing anything.
 */
#include "common/text_output.hpp"

#include <utility>

#include "common/run_error.hpp"
#include "files/file_system.hpp"
#include "files/system_error.hpp"

namespace rill {

namespace {
constexpr std::size_t kBufferSize = std::size_t{64} * 1024;
} // namespace

TextOutput::TextOutput(TextOutput&& other) noexcept
    : file_(std::move(other.file_)), path_(std::move(other.path_)),
      buffer_(std::move(other.buffer_)) {}

TextOutput& TextOutput::operator=(TextOutput&& other) noexcept {
    if (this != &other) {
        // The target's own file is discarded first, so its uncommitted text is dropped rather than
        // flushed, as in the destructor.
        Discard();
        file_ = std::move(other.file_);
        path_ = std::move(other.path_);
        buffer_ = std::move(other.buffer_);
    }
    return *this;
}

TextOutput::~TextOutput() {
    Discard();
}

void TextOutput::Discard() noexcept {
    file_.Discard();
    buffer_.clear();
}

void TextOutput::Open(const std::string& path) {
    if (file_.IsOpen()) {
        Close();
    }
    path_ = path;
    buffer_.clear();
    buffer_.reserve(kBufferSize);
    file_ = files::WholeFile::Begin(path);
    if (!file_.IsOpen()) {
        throw RunError("Cannot create output file " + path + ": " + files::LastErrorText());
    }
}

void TextOutput::Write(std::string_view text) {
    if (!file_.IsOpen()) {
        throw RunError("Output file is not open" + (path_.empty() ? "" : ": " + path_));
    }
    // When the text no longer fits, the buffer is written first to keep the order. Text of 64 KiB
    // or more then goes straight to the file instead of being copied. With 60 KiB buffered and 10
    // KiB more, the 60 are flushed and the 10 buffered.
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
    if (!files::WriteAll(file_.Handle(), data, size)) {
        throw RunError("Cannot write output file " + path_ + ": " + files::LastErrorText());
    }
}

void TextOutput::Commit() {
    if (!file_.IsOpen()) {
        return;
    }
    try {
        // A failed flush discards the temporary file, so the earlier file at the path stays.
        Flush();
    } catch (...) {
        Discard();
        throw;
    }
    if (!file_.Commit()) {
        // The reason is taken before Discard, whose own file calls may change the last error.
        const std::string reason = files::LastErrorText();
        Discard();
        throw RunError("Cannot write output file " + path_ + ": " + reason);
    }
}

void TextOutput::Close() {
    if (!file_.IsOpen()) {
        return;
    }
    // Close goes through Commit, so a file closed without an error has been published before it is
    // released.
    Commit();
    if (!file_.Close()) {
        throw RunError("Cannot close output file " + path_ + ": " + files::LastErrorText());
    }
}

} // namespace rill
