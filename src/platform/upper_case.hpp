#pragma once

namespace rill::platform {

// The upper-case form of one Unicode code point (the code point itself when it has none).
char32_t UpperCaseOf(char32_t code);

} // namespace rill::platform
