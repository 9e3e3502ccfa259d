#include "dbsession/secret_text.hpp"

#include <algorithm>

#include "common/text.hpp"

namespace rill {

namespace {

constexpr std::string_view kMask = "****";
// Pieces shorter than this are left in a message: three characters say little of a password,
// and masking them would garble ordinary words.
constexpr std::size_t kShortestPiece = 4;
// Marks a wide reading in the list SecretsOf returns; no setup line holds this byte.
constexpr char kWideMark = '\x01';

// %XX sequences decoded where they are valid; anything else is kept as it is.
std::string PercentDecoded(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            const int high = HexDigitValue(text[i + 1]);
            const int low = HexDigitValue(text[i + 2]);
            if (high >= 0 && low >= 0) {
                out.push_back(static_cast<char>(high * 16 + low));
                i += 2;
                continue;
            }
        }
        out.push_back(text[i]);
    }
    return out;
}

// Secrets as a parser would have read them, whose pieces are masked too, and wider readings
// (a value up to the next blank, say) that are masked only where they occur whole: their
// pieces would mask the setup line's other settings in a message.
class Collector {
public:
    void Add(std::string_view secret) {
        if (!secret.empty()) {
            secrets_.emplace_back(secret);
        }
    }
    void AddWide(std::string_view secret) {
        if (!secret.empty()) {
            wide_.emplace_back(secret);
        }
    }
    // The value as written and percent-decoded.
    void AddUriValue(std::string_view value) {
        Add(value);
        Add(PercentDecoded(value));
    }
    // The secrets, wide readings marked by a leading kWideMark.
    std::vector<std::string> Take() {
        for (const std::string& secret : wide_) {
            secrets_.push_back(std::string(1, kWideMark) + secret);
        }
        std::sort(secrets_.begin(), secrets_.end());
        secrets_.erase(std::unique(secrets_.begin(), secrets_.end()), secrets_.end());
        return std::move(secrets_);
    }

private:
    std::vector<std::string> secrets_;
    std::vector<std::string> wide_;
};

bool ContainsIgnoreCase(std::string_view text, std::string_view part) {
    return ToLowerAscii(text).find(ToLowerAscii(part)) != std::string::npos;
}

// The password of the user-info "user:password@" of a URI's rest after "://", read up to the
// first "@" (as libpq reads it, when no "/" comes first) and up to the last "@" before the
// query (as a password holding "@" or "/" unencoded was meant).
void AddUriUserInfo(std::string_view rest, Collector& secrets) {
    const auto firstStop = rest.find_first_of("@/");
    const auto queryStart = rest.find('?');
    const auto lastAt = rest.substr(0, queryStart).rfind('@');
    for (const auto at : {firstStop, lastAt}) {
        if (at == std::string_view::npos || rest[at] != '@') {
            continue;
        }
        const std::string_view userInfo = rest.substr(0, at);
        const auto colon = userInfo.find(':');
        if (colon != std::string_view::npos) {
            secrets.AddUriValue(userInfo.substr(colon + 1));
        }
    }
}

// password= and sslpassword= parameters of the URI's query, "&"-separated.
void AddUriQuery(std::string_view rest, Collector& secrets) {
    const auto queryStart = rest.find('?');
    if (queryStart == std::string_view::npos) {
        return;
    }
    for (const std::string& parameter : SplitAll(rest.substr(queryStart + 1), '&')) {
        const auto equals = parameter.find('=');
        if (equals == std::string::npos) {
            continue;
        }
        const std::string key = ToLowerAscii(PercentDecoded(parameter.substr(0, equals)));
        if (key.find("password") == std::string::npos) {
            continue;
        }
        std::string_view value = std::string_view(parameter).substr(equals + 1);
        secrets.AddUriValue(value);
        while (!value.empty() && value.front() == '=') {
            value.remove_prefix(1);
        }
        secrets.AddUriValue(value);
    }
}

// Values of ODBC keywords whose name holds "pwd" or "password", braced or not, as written and
// with the braces taken off.
void AddOdbcKeywords(std::string_view text, Collector& secrets) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        const auto equals = text.find('=', pos);
        if (equals == std::string_view::npos) {
            return;
        }
        const std::string_view key = TrimBlanks(text.substr(pos, equals - pos));
        std::size_t start = equals + 1;
        while (start < text.size() && text[start] == ' ') {
            ++start;
        }
        std::size_t end = 0;
        std::string value;
        if (start < text.size() && text[start] == '{') {
            std::size_t i = start + 1;
            while (i < text.size()) {
                if (text[i] == '}') {
                    if (i + 1 < text.size() && text[i + 1] == '}') {
                        value.push_back('}');
                        i += 2;
                        continue;
                    }
                    break;
                }
                value.push_back(text[i++]);
            }
            end = std::min(i + 1, text.size());
            if (ContainsIgnoreCase(key, "pwd") || ContainsIgnoreCase(key, "password")) {
                secrets.Add(text.substr(start + 1, i - start - 1));
                // An unclosed brace: the value may also have ended at the next ";".
                if (i >= text.size()) {
                    const auto semicolon = text.find(';', start);
                    secrets.Add(text.substr(start + 1, semicolon - start - 1));
                }
            }
        } else {
            end = std::min(text.find(';', start), text.size());
            value = std::string(TrimBlanks(text.substr(start, end - start)));
        }
        if (ContainsIgnoreCase(key, "pwd") || ContainsIgnoreCase(key, "password")) {
            secrets.Add(value);
        }
        const auto semicolon = text.find(';', end);
        if (semicolon == std::string_view::npos) {
            return;
        }
        pos = semicolon + 1;
    }
}

// "password = value" settings anywhere in the text, as libpq's key=value strings write them
// (quoted with '...' and backslash escapes, or up to a blank), also inside an ODBC value.
void AddKeyValueSettings(std::string_view text, Collector& secrets) {
    const std::string lower = ToLowerAscii(text);
    for (auto found = lower.find("password"); found != std::string::npos;
         found = lower.find("password", found + 1)) {
        std::size_t i = found + std::string_view("password").size();
        while (i < text.size() && text[i] == ' ') {
            ++i;
        }
        if (i >= text.size() || text[i] != '=') {
            continue;
        }
        ++i;
        while (i < text.size() && text[i] == ' ') {
            ++i;
        }
        if (i < text.size() && text[i] == '\'') {
            std::string value;
            std::size_t j = i + 1;
            for (; j < text.size() && text[j] != '\''; ++j) {
                if (text[j] == '\\' && j + 1 < text.size()) {
                    ++j;
                }
                value.push_back(text[j]);
            }
            secrets.Add(value);
            secrets.Add(text.substr(i + 1, j - i - 1));
            continue;
        }
        const auto tight = text.find_first_of(" ;}&", i);
        secrets.Add(text.substr(i, tight == std::string_view::npos ? tight : tight - i));
        for (const std::string_view stops : {";}&", " "}) {
            const auto end = text.find_first_of(stops, i);
            secrets.AddWide(text.substr(i, end == std::string_view::npos ? end : end - i));
        }
    }
}

// The length of the longest piece of `text` starting at `at` that also occurs in `secret`.
std::size_t LongestPieceOf(std::string_view text, std::size_t at, std::string_view secret) {
    std::size_t best = 0;
    for (std::size_t start = 0; start < secret.size(); ++start) {
        std::size_t length = 0;
        while (at + length < text.size() && start + length < secret.size() &&
               text[at + length] == secret[start + length]) {
            ++length;
        }
        best = std::max(best, length);
    }
    return best;
}

} // namespace

std::vector<std::string> SecretsOf(std::string_view connectionString) {
    Collector secrets;
    // A URI ("scheme://" before any "=" or ";") has no ODBC keywords.
    const auto scheme = connectionString.find("://");
    if (scheme != std::string_view::npos && scheme < connectionString.find_first_of("=;")) {
        const std::string_view rest = connectionString.substr(scheme + 3);
        AddUriUserInfo(rest, secrets);
        AddUriQuery(rest, secrets);
    } else {
        AddOdbcKeywords(connectionString, secrets);
    }
    AddKeyValueSettings(connectionString, secrets);
    return secrets.Take();
}

std::string WithoutSecrets(std::string_view text, const std::vector<std::string>& secrets) {
    std::vector<std::string> whole;
    std::vector<std::string> pieces;
    for (const std::string& secret : secrets) {
        if (!secret.empty() && secret.front() == kWideMark) {
            whole.push_back(secret.substr(1));
        } else {
            whole.push_back(secret);
            pieces.push_back(secret);
        }
    }
    std::sort(whole.begin(), whole.end(), [](const auto& a, const auto& b) {
        return a.size() > b.size();
    });
    std::string masked(text);
    for (const std::string& secret : whole) {
        if (secret.empty()) {
            continue;
        }
        for (auto at = masked.find(secret); at != std::string::npos;
             at = masked.find(secret, at + kMask.size())) {
            masked.replace(at, secret.size(), kMask);
        }
    }
    std::string out;
    out.reserve(masked.size());
    for (std::size_t at = 0; at < masked.size();) {
        std::size_t piece = 0;
        for (const std::string& secret : pieces) {
            piece = std::max(piece, LongestPieceOf(masked, at, secret));
        }
        if (piece >= kShortestPiece) {
            out += kMask;
            at += piece;
        } else {
            out.push_back(masked[at++]);
        }
    }
    return out;
}

} // namespace rill
