#pragma once

#include <string>
#include <string_view>

// UTF-8 and the UTF-16 of the Windows API.
namespace rill::wide {

std::wstring FromUtf8(std::string_view text);
std::string ToUtf8(std::wstring_view text);
// The system's text for a Windows error code, without its closing full stop and line break.
std::string ErrorText(unsigned long error);

} // namespace rill::wide
