/*
 * Byte-wise text helpers for trimming, case changes, splitting, percent-encoding and quoting
 * values for messages.
 */
#include "core/text.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>

namespace tarnwick::text {

namespace {
bool isSpace(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
}  // namespace

std::string trim(std::string_view s) {
    auto begin = std::find_if_not(s.begin(), s.end(), [](char c) { return isSpace(static_cast<unsigned char>(c)); });
    // Scanning back only as far as begin makes an all-blank input give begin == end, and so an
    // empty string; "  ab \n" gives "ab".
    auto end = std::find_if_not(s.rbegin(), std::string_view::reverse_iterator(begin),
                                [](char c) { return isSpace(static_cast<unsigned char>(c)); });
    return std::string(begin, end.base());
}

std::string toLower(std::string_view s) {
    std::string out(s);
    // The cast to unsigned char keeps bytes above 0x7F from reaching tolower as negative values.
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

std::string toUpper(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return out;
}

// Comparing sizes first skips both lower-cased copies when the lengths differ.
bool equalsIgnoreCase(std::string_view a, std::string_view b) { return a.size() == b.size() && toLower(a) == toLower(b); }

bool startsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

std::vector<std::string> split(std::string_view s, char separator) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (true) {
        auto pos = s.find(separator, start);
        // Always yields at least one part: "" gives [""], and "a,,b," gives ["a", "", "b", ""].
        parts.emplace_back(s.substr(start, pos == std::string_view::npos ? std::string_view::npos : pos - start));
        if (pos == std::string_view::npos) break;
        start = pos + 1;
    }
    return parts;
}

std::string percentEncode(std::string_view value, bool spaceAsPlus) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : value) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else if (spaceAsPlus && c == ' ') {
            out += '+';
        } else {
            out += '%';
            // High nibble, then low nibble, so "/" (0x2F) becomes "%2F".
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::string quote(std::string_view s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                // Other control bytes become \x and two hex digits, e.g. byte 0x01 as \x01; bytes
                // from 0x80 up are copied, so UTF-8 text stays readable.
                if (c < 0x20 || c == 0x7f) {
                    out += fmt::format("\\x{:02x}", c);
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    out += '"';
    return out;
}

}  // namespace tarnwick::text
