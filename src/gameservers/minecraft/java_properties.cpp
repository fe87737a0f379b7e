/*
 * Converts property values between UTF-8 text and the escaped form that Java properties files use.
 * Input is first decoded into code points, with U+FFFD for each bad byte, so escape handling
 * always works on whole characters, and output is rebuilt as UTF-8. Encoding first flattens the
 * value to one trimmed line, then escapes everything outside printable ASCII as UTF-16 units.
 * Decoding reverses the escapes and finally passes the text through the Latin-1 repair.
 */
#include "gameservers/minecraft/java_properties.h"

#include "core/text.h"

#include <fmt/format.h>

#include <optional>
#include <vector>

namespace tarnwick {

namespace {

// Returned by decodeOne for each invalid sequence and written by the decoder for each unpaired
// surrogate escape.
constexpr char32_t kReplacement = 0xFFFD;

// One character of UTF-8 at `at`; an invalid sequence (overlong, a surrogate, beyond U+10FFFF, cut short) is
// U+FFFD one byte wide.
char32_t decodeOne(std::string_view s, std::size_t& at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char lead = byte(at);
    std::size_t length = 0;
    char32_t cp = 0;
    char32_t minimum = 0;
    if (lead < 0x80) {
        ++at;
        return lead;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2, cp = lead & 0x1F, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, cp = lead & 0x0F, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, cp = lead & 0x07, minimum = 0x10000;
    } else {
        ++at;
        return kReplacement;
    }
    // A sequence cut off by the end of the input consumes only its lead byte, so the bytes after
    // it are decoded again on their own.
    if (at + length > s.size()) {
        ++at;
        return kReplacement;
    }
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) {
            ++at;
            return kReplacement;
        }
        cp = (cp << 6) | (byte(at + i) & 0x3F);
    }
    // Example: C0 80 decodes to 0, below the two-byte minimum of 0x80, so it is rejected as
    // overlong; ED A0 80 decodes to 0xD800, a surrogate, and is rejected as well.
    if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++at;
        return kReplacement;
    }
    at += length;
    return cp;
}

std::u32string decodeUtf8(std::string_view s) {
    std::u32string out;
    out.reserve(s.size());
    // Each step advances at least one byte, so the loop ends, and there are never more characters
    // than bytes, which is why the reserve fits.
    for (std::size_t at = 0; at < s.size();) out.push_back(decodeOne(s, at));
    return out;
}

bool isValidUtf8(std::string_view s) {
    for (std::size_t at = 0; at < s.size();) {
        std::size_t before = at;
        // A real U+FFFD in the input also decodes to kReplacement. It is told apart because it
        // consumed three bytes, while every invalid sequence consumes only one.
        if (decodeOne(s, at) == kReplacement && !(at - before == 3 && s.substr(before, 3) == "\xEF\xBF\xBD")) {
            return false;
        }
    }
    return true;
}

// Every caller in this file passes a value no greater than 0x10FFFF. Example: 0xE9 takes the
// two-byte branch, giving 0xC0|3 = C3 and 0x80|0x29 = A9.
void appendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

bool isHighSurrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool isLowSurrogate(char32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

int hexValue(char32_t c) {
    if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
    return -1;
}

// The UTF-16 unit of "\uXXXX" starting at `at` (the backslash), if that is what stands there.
std::optional<char32_t> unicodeEscapeAt(const std::u32string& s, std::size_t at) {
    // Needs six characters, a backslash, a 'u' and four hex digits, in either letter case.
    if (at + 6 > s.size() || s[at] != U'\\' || s[at + 1] != U'u') return std::nullopt;
    char32_t unit = 0;
    for (std::size_t i = at + 2; i < at + 6; ++i) {
        int digit = hexValue(s[i]);
        if (digit < 0) return std::nullopt;
        unit = (unit << 4) | static_cast<char32_t>(digit);
    }
    return unit;
}

}  // namespace

std::string decodeJavaPropertyValue(std::string_view value) {
    const std::u32string in = decodeUtf8(value);
    std::string out;
    out.reserve(value.size());
    for (std::size_t at = 0; at < in.size();) {
        const char32_t c = in[at];
        if (c != U'\\') {
            appendUtf8(out, c);
            ++at;
            continue;
        }
        // A lone backslash at the very end has nothing to escape, so it is kept.
        if (at + 1 == in.size()) {
            out.push_back('\\');
            break;
        }
        const char32_t next = in[at + 1];
        if (next == U'u') {
            auto unit = unicodeEscapeAt(in, at);
            if (!unit) {
                // Both characters are copied, and reading resumes after the 'u', so the characters
                // that follow are read normally.
                out += "\\u";
                at += 2;
                continue;
            }
            at += 6;
            if (isHighSurrogate(*unit)) {
                auto low = unicodeEscapeAt(in, at);
                if (low && isLowSurrogate(*low)) {
                    appendUtf8(out, 0x10000 + ((*unit - 0xD800) << 10) + (*low - 0xDC00));
                    at += 6;
                } else {
                    // Only the high surrogate's escape is consumed, so whatever follows it, even
                    // another escape, is decoded on its own.
                    appendUtf8(out, kReplacement);
                }
            } else if (isLowSurrogate(*unit)) {
                appendUtf8(out, kReplacement);
            } else {
                appendUtf8(out, *unit);
            }
            continue;
        }
        switch (next) {
            case U'f': out.push_back('\f'); break;
            case U'n': out.push_back('\n'); break;
            case U'r': out.push_back('\r'); break;
            case U't': out.push_back('\t'); break;
            default: appendUtf8(out, next); break;  // "\\" and any other escaped character: the character itself
        }
        at += 2;
    }
    // Non-escaped text read as Latin-1 bytes is repaired here, after the escapes are undone.
    return repairUTF8MisdecodedAsLatin1(out);
}

std::string sanitizePropertyValue(std::string_view value) {
    std::string out(value);
    for (char& c : out) {
        // Line breaks are replaced before trimming, so a trailing newline ends up trimmed away.
        if (c == '\r' || c == '\n') c = ' ';
    }
    return text::trim(out);
}

std::string encodeJavaPropertyValue(std::string_view value) {
    const std::u32string in = decodeUtf8(sanitizePropertyValue(value));
    std::string out;
    out.reserve(in.size());
    // Every unit passed here is below 0x10000, so four hex digits always suffice.
    const auto escapeUnit = [&](char32_t unit) { out += fmt::format("\\u{:04X}", static_cast<unsigned>(unit)); };
    for (char32_t c : in) {
        if (c == U'\t') {
            out += "\\t";
        } else if (c == U'\f') {
            out += "\\f";
        } else if (c == U'\\') {
            out += "\\\\";
        } else if (c >= 32 && c <= 126) {
            out.push_back(static_cast<char>(c));
        } else if (c >= 0x10000) {
            escapeUnit(0xD800 + ((c - 0x10000) >> 10));
            escapeUnit(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            escapeUnit(c);
        }
    }
    return out;
}

std::string repairUTF8MisdecodedAsLatin1(std::string_view text) {
    const std::u32string characters = decodeUtf8(text);
    std::string bytes;
    bytes.reserve(characters.size());
    for (char32_t c : characters) {
        // A character above 0xFF cannot come from reading single bytes as Latin-1.
        if (c > 0xFF) return std::string(text);
        bytes.push_back(static_cast<char>(c));
    }
    // Example: "Ã©" (U+00C3 U+00A9) becomes the bytes C3 A9, which are valid UTF-8 for "é" and are
    // returned. For plain ASCII the bytes equal the input, so the text comes back the same.
    if (!isValidUtf8(bytes)) return std::string(text);
    return bytes;
}

}  // namespace tarnwick
