/*
 * Converts between UTF-8 byte text and std::filesystem::path through std::u8string, so the bytes
 * are read as UTF-8 and not in the system's narrow encoding.
 */
#include <algorithm>

#include "files/file_system.hpp"

namespace rill::files {

std::filesystem::path PathFromUtf8(std::string_view text) {
    std::u8string utf8(text.size(), u8'\0');
    std::copy(text.begin(), text.end(), reinterpret_cast<char*>(utf8.data()));
    return {utf8};
}

std::string Utf8Text(const std::filesystem::path& path) {
    const std::u8string utf8 = path.u8string();
    return {reinterpret_cast<const char*>(utf8.data()), utf8.size()};
}

} // namespace rill::files
