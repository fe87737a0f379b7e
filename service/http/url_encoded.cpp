/*
 * Splits query and form text into fields, percent-encodes text for URLs, and finds a cookie by
 * name in a Cookie header.
 */
#include "http/url_encoded.h"

#include "http/router.h"

#include <cctype>

namespace tarnwickd {

std::map<std::string, std::string> parseUrlEncoded(std::string_view text) {
    std::map<std::string, std::string> fields;
    while (!text.empty()) {
        auto amp = text.find('&');
        std::string_view pair = text.substr(0, amp);
        auto eq = pair.find('=');
        // Empty pairs are skipped and a name without '=' maps to an empty value, so "a=1&&b" gives
        // {a: "1", b: ""}; "b=x+y" gives b = "x y".
        if (!pair.empty()) {
            fields[percentDecode(pair.substr(0, eq), true)] =
                eq == std::string_view::npos ? std::string() : percentDecode(pair.substr(eq + 1), true);
        }
        if (amp == std::string_view::npos) break;
        text.remove_prefix(amp + 1);
    }
    return fields;
}

std::string urlEncode(std::string_view text) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    // Bytes are read as unsigned so the nibble shifts hold above 127: the UTF-8 bytes 0xC3 0xA9
    // become "%C3%A9", and a space becomes "%20".
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += digits[c >> 4];
            out += digits[c & 15];
        }
    }
    return out;
}

std::string cookieValue(std::string_view cookieHeader, std::string_view name) {
    while (!cookieHeader.empty()) {
        auto semicolon = cookieHeader.find(';');
        std::string_view pair = cookieHeader.substr(0, semicolon);
        while (!pair.empty() && pair.front() == ' ') pair.remove_prefix(1);
        auto eq = pair.find('=');
        if (eq != std::string_view::npos && pair.substr(0, eq) == name) return std::string(pair.substr(eq + 1));
        if (semicolon == std::string_view::npos) break;
        cookieHeader.remove_prefix(semicolon + 1);
    }
    return "";
}

}  // namespace tarnwickd
