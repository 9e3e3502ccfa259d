// The programs' services on Windows, through the wide API: names are UTF-8 inside the programs
// and UTF-16 at every system call.
#include <vector>
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include "common/run_error.hpp"
#include "files/wide_text.hpp"
#include "platform/platform.hpp"
#include "platform/upper_case.hpp"

namespace rill::platform {

std::string CommandText(int /*argc*/, const char* const* /*argv*/) {
    std::wstring_view line = ::GetCommandLineW();
    // The program's name runs to the closing quote when it is quoted, else to the first blank.
    std::size_t end = 0;
    if (!line.empty() && line.front() == L'"') {
        const auto closing = line.find(L'"', 1);
        end = closing == std::wstring_view::npos ? line.size() : closing + 1;
    } else {
        end = std::min(line.find_first_of(L" \t"), line.size());
    }
    line.remove_prefix(end);
    const auto first = line.find_first_not_of(L" \t");
    line.remove_prefix(first == std::wstring_view::npos ? line.size() : first);
    return wide::ToUtf8(line);
}

std::string ProgramDirectory() {
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        const DWORD length =
            ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) {
            throw RunError("Cannot find the program file: " + wide::ErrorText(::GetLastError()));
        }
        if (length < buffer.size()) {
            const std::string path = wide::ToUtf8(std::wstring_view(buffer.data(), length));
            const auto separator = path.find_last_of("\\/");
            if (separator == std::string::npos) {
                return ".";
            }
            // A drive's root keeps its separator ("C:\").
            const bool root = separator == 0 || path[separator - 1] == ':';
            return path.substr(0, root ? separator + 1 : separator);
        }
        buffer.resize(buffer.size() * 2);
    }
}

std::string JoinPath(const std::string& directory, const std::string& name) {
    if (!directory.empty() && (directory.back() == '\\' || directory.back() == '/')) {
        return directory + name;
    }
    return directory + "\\" + name;
}

bool IsBareFileName(const std::string& name) {
    return name.find_first_of("/\\") == std::string::npos && !(name.size() >= 2 && name[1] == ':');
}

std::optional<std::string> FindFileIgnoringCase(const std::string& directory,
                                                const std::string& name) {
    // Windows finds names without regard to case itself.
    const std::string path = JoinPath(directory, name);
    if (::GetFileAttributesW(wide::FromUtf8(path).c_str()) == INVALID_FILE_ATTRIBUTES) {
        return std::nullopt;
    }
    return path;
}

void SetWorkingDirectory(const std::string& directory) {
    if (::SetCurrentDirectoryW(wide::FromUtf8(directory).c_str()) == 0) {
        throw RunError("Cannot change the working directory to " + directory + ": " +
                       wide::ErrorText(::GetLastError()));
    }
}

bool StartViewer(const std::string& path) {
    // The shell opens the file with the program the user chose for text files; it answers a
    // value above 32 when it started one.
    const HINSTANCE started = ::ShellExecuteW(
        nullptr, L"open", wide::FromUtf8(path).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    return reinterpret_cast<INT_PTR>(started) > 32;
}

char32_t UpperCaseOf(char32_t code) {
    wchar_t in[2] = {};
    int inLength = 1;
    if (code >= 0x10000) {
        in[0] = static_cast<wchar_t>(0xD800 + ((code - 0x10000) >> 10));
        in[1] = static_cast<wchar_t>(0xDC00 + ((code - 0x10000) & 0x3FF));
        inLength = 2;
    } else {
        in[0] = static_cast<wchar_t>(code);
    }
    wchar_t out[4] = {};
    const int outLength = ::LCMapStringEx(
        LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, in, inLength, out, 4, nullptr, nullptr, 0);
    if (outLength == 1 && (out[0] < 0xD800 || out[0] > 0xDFFF)) {
        return out[0];
    }
    if (outLength == 2 && out[0] >= 0xD800 && out[0] <= 0xDBFF && out[1] >= 0xDC00 &&
        out[1] <= 0xDFFF) {
        return 0x10000 + ((static_cast<char32_t>(out[0]) - 0xD800) << 10) +
               (static_cast<char32_t>(out[1]) - 0xDC00);
    }
    return code;
}

} // namespace rill::platform
