/*
 * Wraps each call of the rill file layer so that its failures become DssError exceptions whose
 * text names the DSS file and the operation, adds the byte offset for reads, writes and
 * reservations, and ends with the layer's last error text. Outcomes the callers expect are
 * returned instead of thrown: a missing file in OpenExisting gives nullopt, an unsupported
 * reservation gives false, and a lock still busy at the deadline gives false. A read that meets
 * the end of the file throws Damaged rather than Io.
 */
#include "hecdss/file_descriptor.hpp"

#include <thread>

#include "files/system_error.hpp"
#include "files/whole_file.hpp"
#include "hecdss/dss_outcome.hpp"

namespace hecdss {

namespace files = rill::files;

namespace {

// Reads the file layer's last-error text, so every caller invokes it straight after the call that
// failed.
[[noreturn]] void Fail(DssOutcomeKind kind, const std::string& what) {
    throw DssError(kind, what + ": " + files::LastErrorText());
}

// For example, At("the header", 512) gives "the header at byte 512", which callers place after
// "cannot read" or "cannot write".
std::string At(const std::string& what, std::int64_t offset) {
    return what + " at byte " + std::to_string(offset);
}

} // namespace

void CloseFile(FileDescriptor& fd, const std::string& what) {
    if (!fd.Close()) {
        Fail(DssOutcomeKind::Io, "cannot close " + what);
    }
}

std::optional<FileDescriptor> OpenExisting(const std::filesystem::path& path, Access access) {
    FileDescriptor fd = files::OpenExisting(Utf8Text(path), access);
    if (!fd.IsOpen()) {
        // Only a missing file is an expected outcome; any other open failure throws CannotOpen.
        if (files::LastCondition() == files::Condition::NotFound) {
            return std::nullopt;
        }
        Fail(DssOutcomeKind::CannotOpen, "cannot open " + Utf8Text(path));
    }
    return fd;
}

void CreateWhole(const std::filesystem::path& path, std::span<const std::byte> bytes) {
    // Any result other than Failed returns without throwing.
    if (files::CreateWhole(Utf8Text(path), bytes) == files::CreateResult::Failed) {
        Fail(DssOutcomeKind::CannotOpen, "cannot create " + Utf8Text(path));
    }
}

void ReadAt(const FileDescriptor& fd,
            std::span<std::byte> bytes,
            std::int64_t offset,
            const std::string& what) {
    // Failed breaks out to the shared Fail below so that its message carries the layer's error
    // text; EndOfFile throws Damaged with its own reason instead.
    switch (files::ReadAt(fd, bytes, offset)) {
    case files::ReadResult::Done:
        return;
    case files::ReadResult::EndOfFile:
        throw DssError(DssOutcomeKind::Damaged,
                       "cannot read " + At(what, offset) + ": the file ends early");
    case files::ReadResult::Failed:
        break;
    }
    Fail(DssOutcomeKind::Io, "cannot read " + At(what, offset));
}

void WriteAt(const FileDescriptor& fd,
             std::span<const std::byte> bytes,
             std::int64_t offset,
             const std::string& what) {
    if (!files::WriteAt(fd, bytes, offset)) {
        Fail(DssOutcomeKind::Io, "cannot write " + At(what, offset));
    }
}

std::int64_t FileSize(const FileDescriptor& fd, const std::string& what) {
    const std::optional<std::int64_t> size = files::SizeOf(fd);
    if (!size) {
        Fail(DssOutcomeKind::Io, "cannot examine " + what);
    }
    return *size;
}

bool IsRegularFile(const FileDescriptor& fd, const std::string& what) {
    const std::optional<bool> regular = files::IsRegular(fd);
    if (!regular) {
        Fail(DssOutcomeKind::Io, "cannot examine " + what);
    }
    return *regular;
}

void Truncate(const FileDescriptor& fd, std::int64_t size, const std::string& what) {
    if (!files::Truncate(fd, size)) {
        Fail(DssOutcomeKind::Io, "cannot truncate " + what);
    }
}

void SyncData(const FileDescriptor& fd, const std::string& what) {
    if (!files::SyncData(fd)) {
        Fail(DssOutcomeKind::Io, "cannot flush " + what);
    }
}

bool ReserveSpace(const FileDescriptor& fd,
                  std::int64_t offset,
                  std::int64_t length,
                  const std::string& what) {
    // Unsupported is not an error, because the caller then writes the bytes itself; only Failed
    // throws.
    switch (files::ReserveSpace(fd, offset, length)) {
    case files::ReserveResult::Reserved:
        return true;
    case files::ReserveResult::Unsupported:
        return false;
    case files::ReserveResult::Failed:
        break;
    }
    // Worded as the write that could not get its space.
    Fail(DssOutcomeKind::Io, "cannot write " + At(what, offset));
}

// Polls TryLock rather than blocking so that the wait can end at the deadline. A zero timeout
// still makes one attempt before returning false.
bool LockFile(const FileDescriptor& fd, LockKind kind, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        switch (files::TryLock(fd, kind)) {
        case files::LockResult::Taken:
            return true;
        case files::LockResult::Failed:
            Fail(DssOutcomeKind::Io, "cannot lock the file");
        case files::LockResult::Busy:
            break;
        }
        // The deadline is checked only after an attempt, so one more attempt can come up to 50 ms
        // after it.
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

} // namespace hecdss
