/*
 * Converts between UTF-8 and the UTF-16 wide strings of the Windows API, and turns Windows error
 * codes into UTF-8 text. Each conversion calls the API twice: first with no buffer to learn the
 * output length, then again to fill a string of exactly that size.
 */
#include "files/wide_text.hpp"

#include <windows.h>

namespace rill::wide {

std::wstring FromUtf8(std::string_view text) {
    if (text.empty()) {
        return {};
    }
    const int size = static_cast<int>(text.size());
    // Lengths are passed explicitly, so the input needs no terminator and none is counted or
    // written.
    const int length = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
    std::wstring out(static_cast<std::size_t>(length), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), size, out.data(), length);
    return out;
}

std::string ToUtf8(std::wstring_view text) {
    if (text.empty()) {
        return {};
    }
    const int size = static_cast<int>(text.size());
    const int bytes =
        ::WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(bytes), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), size, out.data(), bytes, nullptr, nullptr);
    return out;
}

std::string MessageText(unsigned long error, void* module) {
    wchar_t* buffer = nullptr;
    // When no message is found, FormatMessageW returns 0, so the view is empty, the text is empty
    // and ErrorText falls back to its numbered form.
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
            FORMAT_MESSAGE_IGNORE_INSERTS | (module != nullptr ? FORMAT_MESSAGE_FROM_HMODULE : 0),
        module,
        error,
        0,
        reinterpret_cast<wchar_t*>(&buffer),
        0,
        nullptr);
    std::string text = ToUtf8(std::wstring_view(buffer, length));
    ::LocalFree(buffer);
    // Strips trailing line breaks, spaces and full stops in any mix, so "Access is denied.\r\n"
    // becomes "Access is denied".
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' ||
                             text.back() == '.')) {
        text.pop_back();
    }
    return text;
}

std::string ErrorText(unsigned long error) {
    const std::string text = MessageText(error, nullptr);
    return text.empty() ? "system error " + std::to_string(error) : text;
}

} // namespace rill::wide
