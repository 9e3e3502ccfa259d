/*
 * Provides the platform services on Linux through POSIX calls. The command text is rebuilt from
 * argv, and the program's directory comes from the /proc/self/exe link. File lookup tries the
 * exact name first and then scans the directory for a name that differs only in letter case. The
 * viewer is started through xdg-open only when a graphical display is set, and upper case comes
 * from a C.UTF-8 locale object. Failures to find the program or to change directory throw RunError
 * carrying the system's error text.
 */
#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <cwctype>
#include <dirent.h>
#include <memory>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "common/run_error.hpp"
#include "platform/platform.hpp"
#include "platform/upper_case.hpp"

namespace rill::platform {

namespace {
bool Exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

bool SameIgnoringCase(const char* a, const std::string& b) {
    return std::strlen(a) == b.size() && ::strncasecmp(a, b.c_str(), b.size()) == 0;
}

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};
} // namespace

std::string CommandText(int argc, const char* const* argv) {
    std::string text;
    // The arguments after the program name are joined with single blanks, so quoting is lost. A
    // lone program name (argc 1) gives an empty text.
    for (int i = 1; i < argc; ++i) {
        if (i > 1) {
            text.push_back(' ');
        }
        text += argv[i];
    }
    return text;
}

std::string ProgramDirectory() {
    std::vector<char> buffer(4096);
    const ssize_t size = ::readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    if (size <= 0) {
        throw RunError(std::string("Cannot find the program file: ") + std::strerror(errno));
    }
    std::string path(buffer.data(), static_cast<std::size_t>(size));
    const auto slash = path.find_last_of('/');
    // For "/usr/bin/rill" the last slash is at 8, which gives "/usr/bin". A program directly in
    // the root, "/rill", has its slash at 0 and gets "/".
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string JoinPath(const std::string& directory, const std::string& name) {
    if (!directory.empty() && directory.back() == '/') {
        return directory + name;
    }
    return directory + "/" + name;
}

bool IsBareFileName(const std::string& name) {
    return name.find('/') == std::string::npos && name.find('\\') == std::string::npos;
}

std::optional<std::string> FindFileIgnoringCase(const std::string& directory,
                                                const std::string& name) {
    const std::string exact = JoinPath(directory, name);
    // The directory is scanned only when the exact name is missing.
    if (Exists(exact)) {
        return exact;
    }
    std::unique_ptr<DIR, DirCloser> dir(::opendir(directory.c_str()));
    if (!dir) {
        return std::nullopt;
    }
    // The first entry that strncasecmp matches wins. When names such as "Data.txt" and "DATA.TXT"
    // both exist, readdir's order decides between them.
    while (const dirent* entry = ::readdir(dir.get())) {
        if (SameIgnoringCase(entry->d_name, name)) {
            return JoinPath(directory, entry->d_name);
        }
    }
    return std::nullopt;
}

void SetWorkingDirectory(const std::string& directory) {
    if (::chdir(directory.c_str()) != 0) {
        throw RunError("Cannot change the working directory to " + directory + ": " +
                       std::strerror(errno));
    }
}

bool StartViewer(const std::string& path) {
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    // A variable that is set but empty counts as unset.
    const bool graphical =
        (display != nullptr && *display != '\0') || (wayland != nullptr && *wayland != '\0');
    if (!graphical) {
        return false;
    }
    std::string program = "xdg-open";
    std::string argument = path;
    // posix_spawnp takes non-const char*, so the texts are copied into local strings that stay
    // alive across the call.
    char* argv[] = {program.data(), argument.data(), nullptr};
    pid_t pid = 0;
    // Not waited for: the viewer outlives this short-lived process.
    return ::posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv, environ) == 0;
}

// Unicode's case mapping, from the C.UTF-8 locale, which the C library always has; the
// process's own locale is left alone.
char32_t UpperCaseOf(char32_t code) {
    // The locale is created once, on the first call, as a function-local static. If creation fails
    // it stays null, and every later call returns the code point unchanged.
    static const locale_t locale = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
    if (locale == nullptr) {
        return code;
    }
    return static_cast<char32_t>(::towupper_l(static_cast<wint_t>(code), locale));
}

} // namespace rill::platform
