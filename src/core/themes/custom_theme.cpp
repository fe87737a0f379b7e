/*
 * Turns a theme file's bytes into a CustomTheme and then checks it. decodeCustomTheme only checks
 * the JSON shape and key names; validateCustomTheme, which must run afterwards, normalises the
 * fields and applies the content rules.
 */
#include "core/themes/custom_theme.h"

#include "core/text.h"

#include <algorithm>

namespace tarnwick {

namespace {

bool isLowerAlnum(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

bool isValidThemeID(std::string_view id) {
    // Runs after lower-casing in validateCustomTheme, so "My-Theme" passes as "my-theme"; a
    // leading "_" or "-" is rejected.
    if (id.empty() || id.size() > 32 || !isLowerAlnum(id.front())) return false;
    return std::all_of(id.begin() + 1, id.end(), [](char c) { return isLowerAlnum(c) || c == '_' || c == '-'; });
}

bool isHexColor(std::string_view value) {
    if (value.size() != 7 || value.front() != '#') return false;
    return std::all_of(value.begin() + 1, value.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    });
}

// Characters as the user sees them: UTF-8 code points (continuation bytes are not counted).
std::size_t codePoints(std::string_view s) {
    return static_cast<std::size_t>(std::count_if(s.begin(), s.end(), [](char c) {
        // Bytes of the form 10xxxxxx continue a character; "é" is the two bytes C3 A9 and counts
        // as one.
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

template <std::size_t N>
bool contains(const std::array<std::string_view, N>& list, std::string_view value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

// nlohmann prefixes its messages with "[json.exception.parse_error.101] "; the rest is what a user can act on.
std::string withoutExceptionTag(const std::string& message) {
    if (!message.empty() && message.front() == '[') {
        if (auto end = message.find("] "); end != std::string::npos) return message.substr(end + 2);
    }
    return message;
}

Status readText(const Json& object, const char* key, std::string& out) {
    auto it = object.find(key);
    // An absent or null key leaves out unchanged, so the field keeps its default empty value.
    if (it == object.end() || it->is_null()) return {};
    if (!it->is_string()) return errorf("{} must be a string", text::quote(key));
    out = it->get<std::string>();
    return {};
}

}  // namespace

Result<CustomTheme> decodeCustomTheme(std::string_view bytes) {
    auto parsed = parseJson(bytes);
    if (!parsed) return makeError(withoutExceptionTag(parsed.errorText()));
    const Json& object = *parsed;
    if (!object.is_object()) return errorf("expected a JSON object, got {}", object.type_name());
    for (const auto& [key, value] : object.items()) {
        // All keys are checked before any value is read, so an unknown key is reported even when
        // another field has the wrong type.
        if (key != "id" && key != "name" && key != "_comment" && key != "base" && key != "colors") {
            return errorf("unknown field {}", text::quote(key));
        }
    }
    CustomTheme theme;
    for (auto [key, field] : {std::pair{"id", &theme.ID}, std::pair{"name", &theme.Name},
                              std::pair{"_comment", &theme.Comment}, std::pair{"base", &theme.Base}}) {
        if (auto read = readText(object, key, *field); !read) return read.error();
    }
    if (auto colors = object.find("colors"); colors != object.end() && !colors->is_null()) {
        if (!colors->is_object()) return makeError("\"colors\" must be an object");
        for (const auto& [name, value] : colors->items()) {
            if (!value.is_string()) return errorf("colour {} must be a string", text::quote(name));
            // Colour names are not checked here; validateCustomTheme rejects unknown ones.
            theme.Colors[name] = value.get<std::string>();
        }
    }
    return theme;
}

Status validateCustomTheme(CustomTheme& theme) {
    theme.ID = text::toLower(text::trim(theme.ID));
    theme.Name = text::trim(theme.Name);
    // Base is trimmed but not lower-cased, so "Dark" is not a known base theme.
    theme.Base = text::trim(theme.Base);
    if (!isValidThemeID(theme.ID)) return makeError("id must contain 1-32 lowercase latin letters, digits, _ or -");
    // Length is counted in code points after trimming, so a name made only of blanks is too short.
    if (std::size_t length = codePoints(theme.Name); length == 0 || length > 64) {
        return makeError("name must contain 1-64 characters");
    }
    if (!contains(kBuiltInThemes, theme.Base)) return errorf("unknown base theme {}", text::quote(theme.Base));
    if (theme.Colors.empty()) return makeError("colors must contain at least one override");
    for (auto& [name, value] : theme.Colors) {
        // Colors is a std::map, so this runs in name order; colours before a failing one have
        // already been upper-cased when the error returns.
        if (!contains(kThemeColorNames, name)) return errorf("unknown color key {}", text::quote(name));
        if (!isHexColor(value)) return errorf("{} must be a color in #RRGGBB format", name);
        value = text::toUpper(value);
    }
    return {};
}

}  // namespace tarnwick
