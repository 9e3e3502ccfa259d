/*
 * Plain-ASCII text helpers shared by the programs: trimming, case folding and case-blind
 * comparison, hex digit values, splitting, and cutting a file's content into lines. Case is folded
 * only for the letters A to Z and a to z. Every other byte, including UTF-8 bytes above 127,
 * passes through unchanged, so no result depends on the C locale.
 */
#include "common/text.hpp"

#include <algorithm>

namespace rill {

namespace {
// Shifts only a to z; both case-blind comparisons fold through it, so they agree with
// ToUpperAscii.
char UpperAscii(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}
char LowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}
} // namespace

std::string_view TrimBlanks(std::string_view text) {
    // An empty text or one of spaces only has no non-blank character and yields an empty view. For
    // "  ab " first is 2 and last is 3, so substr(2, 2) gives "ab".
    const auto first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(' ');
    return text.substr(first, last - first + 1);
}

std::string ToUpperAscii(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), UpperAscii);
    return out;
}

std::string ToLowerAscii(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), LowerAscii);
    return out;
}

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
    // Sizes are compared first, so std::equal never reads past the end of b.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return UpperAscii(x) == UpperAscii(y);
           });
}

bool EndsWithIgnoreCase(std::string_view text, std::string_view suffix) {
    // A suffix longer than the text is a plain false; an empty suffix matches every text.
    return text.size() >= suffix.size() &&
           EqualsIgnoreCase(text.substr(text.size() - suffix.size()), suffix);
}

int HexDigitValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

std::vector<std::string> SplitAll(std::string_view text, char separator) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (true) {
        // Each separator closes a piece, and the text after the last one is always added. So
        // "a,,b," gives "a", "", "b", "", and an empty text gives one empty piece.
        const auto pos = text.find(separator, start);
        if (pos == std::string_view::npos) {
            pieces.emplace_back(text.substr(start));
            return pieces;
        }
        pieces.emplace_back(text.substr(start, pos - start));
        start = pos + 1;
    }
}

std::vector<std::string> ReadLines(std::string_view content, std::size_t maxLines) {
    std::vector<std::string> lines;
    if (content.starts_with("\xEF\xBB\xBF")) {
        content.remove_prefix(3);
    }
    std::size_t pos = 0;
    // A final terminator leaves pos at the size, so "a\n" gives one line and no trailing empty
    // one.
    while (pos < content.size() && lines.size() < maxLines) {
        const auto end = content.find_first_of("\r\n", pos);
        if (end == std::string_view::npos) {
            lines.emplace_back(content.substr(pos));
            break;
        }
        lines.emplace_back(content.substr(pos, end - pos));
        pos = end + 1;
        // A CR directly followed by LF is one line end: "a\r\nb" gives two lines, while "a\r\rb"
        // gives "a", "", "b".
        if (content[end] == '\r' && pos < content.size() && content[pos] == '\n') {
            ++pos;
        }
    }
    return lines;
}

} // namespace rill
