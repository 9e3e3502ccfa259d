/*
 * Reads ODBC-style connection strings, keyword=value pairs separated by semicolons, and sorts
 * them: which backend serves a string, which file the built-in SQLite engine would open, and
 * whether an output path is that same file. ConnectionStringValue is the single parser, and the
 * other functions ask it for Driver, Database or Provider.
 */
#include "dbsession/connection_string.hpp"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "common/text.hpp"

namespace rill {

namespace {
// Unlike TrimBlanks, this also trims tabs.
std::string_view TrimWhite(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}
} // namespace

std::optional<std::string> ConnectionStringValue(std::string_view connectionString,
                                                 std::string_view keyword) {
    std::size_t pos = 0;
    // Each pass reads one pair starting at pos and moves pos past its ';'. The first pair whose
    // key matches wins, so a repeated keyword yields its first value.
    while (pos < connectionString.size()) {
        const auto equals = connectionString.find('=', pos);
        // Trailing text without an '=' ends the search.
        if (equals == std::string_view::npos) {
            return std::nullopt;
        }
        const std::string_view key = TrimWhite(connectionString.substr(pos, equals - pos));
        std::size_t valueStart = equals + 1;
        while (valueStart < connectionString.size() && connectionString[valueStart] == ' ') {
            ++valueStart;
        }
        std::string value;
        std::size_t next = 0;
        if (valueStart < connectionString.size() && connectionString[valueStart] == '{') {
            // A braced value may hold ';'; "}}" stands for one '}'.
            std::size_t i = valueStart + 1;
            // For example {a;b}}c} gives a;b}c. A brace that is never closed takes the rest of the
            // string as the value.
            while (i < connectionString.size()) {
                if (connectionString[i] == '}') {
                    if (i + 1 < connectionString.size() && connectionString[i + 1] == '}') {
                        value.push_back('}');
                        i += 2;
                        continue;
                    }
                    break;
                }
                value.push_back(connectionString[i++]);
            }
            // Anything between the closing brace and the next ';' is skipped.
            const auto semicolon = connectionString.find(';', i);
            next = semicolon == std::string_view::npos ? connectionString.size() : semicolon + 1;
        } else {
            const auto semicolon = connectionString.find(';', valueStart);
            const auto end =
                semicolon == std::string_view::npos ? connectionString.size() : semicolon;
            // Unbraced values are trimmed of spaces and tabs, so "Driver= SQLite3 ;" gives
            // "SQLite3".
            value = std::string(TrimWhite(connectionString.substr(valueStart, end - valueStart)));
            next = end == connectionString.size() ? end : end + 1;
        }
        if (EqualsIgnoreCase(key, keyword)) {
            return value;
        }
        pos = next;
    }
    return std::nullopt;
}

std::optional<std::string> NativeSqliteDatabase(std::string_view connectionString) {
    const auto driver = ConnectionStringValue(connectionString, "Driver");
    // Driver={ SQLite3 } matches too: the parser keeps a braced value's blanks, and they are
    // trimmed here.
    if (!driver || !EqualsIgnoreCase(TrimWhite(*driver), "SQLite3")) {
        return std::nullopt;
    }
    // A missing Database keyword gives an empty path rather than nullopt, so the string still goes
    // to the built-in engine.
    return ConnectionStringValue(connectionString, "Database").value_or(std::string());
}

namespace {
// Names are UTF-8 here; a path made from a plain string would read them in the system's
// code page on Windows.
std::filesystem::path Utf8Path(std::string_view text) {
    std::u8string utf8(text.size(), u8'\0');
    std::transform(
        text.begin(), text.end(), utf8.begin(), [](char c) { return static_cast<char8_t>(c); });
    return utf8;
}
} // namespace

bool NamesNativeDatabaseFile(std::string_view connectionString, const std::string& path) {
    const auto database = NativeSqliteDatabase(connectionString);
    std::error_code error;
    // An empty database name never matches. When either path cannot be checked, the call records
    // it in `error` and yields false instead of throwing.
    return database && !database->empty() &&
           std::filesystem::equivalent(Utf8Path(path), Utf8Path(*database), error);
}

bool IsOleDbConnectionString(std::string_view connectionString) {
    // A Provider keyword with any value, even an empty one, counts.
    return ConnectionStringValue(connectionString, "Provider").has_value();
}

bool IsPostgresUri(std::string_view connectionString) {
    // The prefixes are matched with case.
    return connectionString.starts_with("postgresql://") ||
           connectionString.starts_with("postgres://");
}

} // namespace rill
