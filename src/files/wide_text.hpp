#pragma once

#include <string>
#include <string_view>

// UTF-8 and the UTF-16 of the Windows API.
namespace rill::wide {

std::wstring FromUtf8(std::string_view text);
std::string ToUtf8(std::wstring_view text);
// The system's text for a Windows error code, without its closing full stop and line break;
// "system error N" when it has none.
std::string ErrorText(unsigned long error);
// The same from the message table of `module` (a system DLL whose errors are its own) or the
// system's; empty when neither has one.
std::string MessageText(unsigned long error, void* module);

} // namespace rill::wide
