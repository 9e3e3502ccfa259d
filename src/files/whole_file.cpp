#include "files/whole_file.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <optional>
#include <utility>

#include "files/file_system.hpp"
#include "files/system_error.hpp"

namespace rill::files {

namespace {

constexpr std::string_view kTemporarySuffix = ".rillfetch.tmp";
// The longest name most file systems take, in bytes.
constexpr std::size_t kMaxNameBytes = 255;
// Room for ".PID.N" with two numbers of up to ten digits.
constexpr std::size_t kNumbersRoom = 22;
// A temporary file this old that no process holds was left by a run that was killed.
constexpr auto kStaleAge = std::chrono::hours(24);
// Names tried before giving up on a folder full of temporary names someone else made.
constexpr int kMaxTemporaryAttempts = 1000;

std::atomic<unsigned> temporaryCounter{0};

std::string DirectoryOf(const std::string& path) {
    const auto separator = path.find_last_of(PathSeparators());
    if (separator == std::string::npos) {
        return ".";
    }
    // The root keeps its separator ("/", "C:\\").
    const bool root = separator == 0 || path[separator - 1] == ':';
    return path.substr(0, root ? separator + 1 : separator);
}

std::string InDirectory(const std::string& directory, std::string_view name) {
    const bool separated = PathSeparators().find(directory.back()) != std::string::npos;
    return directory + (separated ? "" : "/") + std::string(name);
}

std::string FileNameOf(const std::string& path) {
    const auto separator = path.find_last_of(PathSeparators());
    return separator == std::string::npos ? path : path.substr(separator + 1);
}

bool AllDigits(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Removes the temporary files of killed runs from the folder of `target`: the runner's own,
// by their exact names, older than a day and not in use (a writing run marks its temporary
// file until it ends).
void RemoveStaleTemporaries(const std::string& target) {
    const std::string directory = DirectoryOf(target);
    ForEachName(directory, [&](std::string_view name) {
        if (IsTemporaryName(name)) {
            RemoveIfStale(InDirectory(directory, name), kStaleAge);
        }
    });
}

// A new temporary file beside `target`; a closed handle, with the reason recorded, when none
// can be made.
FileHandle CreateTemporary(const std::string& target, std::string& temporary) {
    RemoveStaleTemporaries(target);
    const std::string prefix =
        InDirectory(DirectoryOf(target), TemporaryPrefix(FileNameOf(target))) +
        std::to_string(ProcessId()) + ".";
    for (int attempt = 0; attempt < kMaxTemporaryAttempts; ++attempt) {
        temporary = prefix + std::to_string(temporaryCounter++) + std::string(kTemporarySuffix);
        FileHandle file = CreateNewMarked(temporary);
        if (file.IsOpen() || LastCondition() != Condition::Exists) {
            return file;
        }
    }
    return {};
}

} // namespace

std::string TemporaryPrefix(const std::string& fileName) {
    const std::size_t room = kMaxNameBytes - 2 - kNumbersRoom - kTemporarySuffix.size();
    std::size_t length = std::min(fileName.size(), room);
    // Never cut a UTF-8 character in two.
    while (length < fileName.size() && length > 0 &&
           (static_cast<unsigned char>(fileName[length]) & 0xC0U) == 0x80U) {
        --length;
    }
    return "." + fileName.substr(0, length) + ".";
}

bool IsTemporaryName(std::string_view name) {
    if (!name.starts_with('.') || !name.ends_with(kTemporarySuffix)) {
        return false;
    }
    // ".NAME" then ".PID" and ".N", read from the end.
    std::string_view rest = name.substr(0, name.size() - kTemporarySuffix.size());
    for (int number = 0; number < 2; ++number) {
        const auto dot = rest.find_last_of('.');
        if (dot == std::string_view::npos || !AllDigits(rest.substr(dot + 1))) {
            return false;
        }
        rest = rest.substr(0, dot);
    }
    return rest.size() > 1;
}

WholeFile::WholeFile(WholeFile&& other) noexcept
    : file_(std::move(other.file_)), target_(std::move(other.target_)),
      temporary_(std::exchange(other.temporary_, {})) {}

WholeFile& WholeFile::operator=(WholeFile&& other) noexcept {
    if (this != &other) {
        Discard();
        file_ = std::move(other.file_);
        target_ = std::move(other.target_);
        temporary_ = std::exchange(other.temporary_, {});
    }
    return *this;
}

WholeFile::~WholeFile() {
    Discard();
}

WholeFile WholeFile::Begin(const std::string& path) {
    WholeFile whole;
    const std::optional<std::string> target = FollowLinks(path);
    if (!target) {
        return whole;
    }
    // Followed by the system itself, which also knows the links of /proc that name no path
    // (/dev/stdout).
    const Kind kind = KindOf(path);
    if (kind == Kind::Other) {
        whole.file_ = OpenToWrite(path);
        return whole;
    }
    whole.target_ = *target;
    whole.file_ = CreateTemporary(whole.target_, whole.temporary_);
    if (!whole.file_.IsOpen()) {
        // No temporary file beside the name (a folder the runner may not write, a name too
        // long): the file itself may still be writable.
        whole.temporary_.clear();
        whole.file_ = kind == Kind::Regular ? OpenToRewrite(whole.target_) : FileHandle();
        return whole;
    }
    if (kind == Kind::Regular &&
        TakeOwnerOf(whole.file_, whole.target_) == OwnerResult::NotAllowed) {
        // A new file would take the earlier one from its owner: it is written where it is.
        whole.Discard();
        whole.file_ = OpenToRewrite(whole.target_);
    }
    return whole;
}

bool WholeFile::Commit() {
    if (!file_.IsOpen() || temporary_.empty()) {
        return file_.IsOpen();
    }
    if (!Replace(temporary_, target_)) {
        return false;
    }
    temporary_.clear();
    return true;
}

void WholeFile::Discard() noexcept {
    if (!temporary_.empty()) {
        Remove(temporary_);
        temporary_.clear();
    }
    file_.Close();
}

CreateResult CreateWhole(const std::string& path, std::span<const std::byte> bytes) {
    const std::optional<std::string> target = FollowLinks(path);
    if (!target) {
        return CreateResult::Failed;
    }
    std::string temporary;
    FileHandle file = CreateTemporary(*target, temporary);
    if (file.IsOpen()) {
        struct RemoveTemporary {
            const std::string& name;
            ~RemoveTemporary() { Remove(name); }
        } removeTemporary{temporary};
        if (!WriteAt(file, bytes, 0) || !SyncData(file) || !file.Close()) {
            return CreateResult::Failed;
        }
        switch (PlaceNew(temporary, *target)) {
        case PlaceResult::Placed:
            SyncDirectory(DirectoryOf(*target));
            return CreateResult::Created;
        case PlaceResult::Exists:
            return CreateResult::Existed;
        case PlaceResult::Failed:
            return CreateResult::Failed;
        case PlaceResult::Unsupported:
            break;
        }
    } else if (LastCondition() == Condition::NotFound) {
        return CreateResult::Failed;
    }
    // Made at its name and written there: another run could see it empty for a moment, and
    // would refuse it rather than change it.
    file = CreateNewMarked(*target);
    if (!file.IsOpen()) {
        return LastCondition() == Condition::Exists ? CreateResult::Existed : CreateResult::Failed;
    }
    if (!WriteAt(file, bytes, 0) || !SyncData(file) || !file.Close()) {
        Remove(*target);
        return CreateResult::Failed;
    }
    return CreateResult::Created;
}

} // namespace rill::files
