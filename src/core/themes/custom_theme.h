#pragma once
// A user's colour theme: a built-in base theme with some of its named colours overridden. Theme files are decoded
// strictly (an unknown key makes the file invalid) and then validated and normalised.

#include "core/records/record_mapping.h"
#include "core/result.h"

#include <array>
#include <map>
#include <string>
#include <string_view>

namespace tarnwick {

struct CustomTheme {
    std::string ID;
    std::string Name;
    std::string Comment;  // "_comment": free text for the author, ignored
    std::string Base;
    std::map<std::string, std::string> Colors;  // colour name → "#RRGGBB"

    static constexpr std::string_view kRecordName = "CustomTheme";
    bool operator==(const CustomTheme&) const = default;
};
// The colours are written sorted by name. Theme files are read by decodeCustomTheme, which is stricter.
template <class Map>
void mapRecord(Map& m, CustomTheme& r) {
    m.text("id", r.ID);
    m.text("name", r.Name);
    m.text("_comment", r.Comment, Omit::WhenEmpty);
    m.text("base", r.Base);
    m.textMap("colors", r.Colors);
}

inline constexpr std::array<std::string_view, 6> kBuiltInThemes = {
    "dark", "dark-midnight", "dark-graphite", "light-classic", "light-sky", "light-gemini"};

inline constexpr std::array<std::string_view, 20> kThemeColorNames = {
    "backgroundPrimary", "backgroundSecondary", "backgroundTertiary", "backgroundHover", "textPrimary",
    "textSecondary",     "textMuted",           "green",              "blue",            "purple",
    "pink",              "orange",              "red",                "actionPrimary",   "actionPrimaryHover",
    "actionText",        "gradientStart",       "gradientEnd",        "premiumGradientStart", "premiumGradientEnd"};

// The file's bytes as one JSON object with only the keys above, strings for the texts and an object of strings
// for the colours. Errors describe the JSON problem.
Result<CustomTheme> decodeCustomTheme(std::string_view bytes);

// Normalises the theme in place (id trimmed and lower-cased, name and base trimmed, colours upper-cased) and
// checks the rules; the first broken rule is the error. Colours are checked in name order, so the reported colour
// does not depend on the file's key order.
Status validateCustomTheme(CustomTheme& theme);

}  // namespace tarnwick
