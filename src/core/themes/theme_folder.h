#pragma once
// The user's themes folder ($XDG_CONFIG_HOME/tarnwick/themes): preparing it with its example file and reading
// every theme file in it. A bad file never fails the whole read; it gives one message and is left out.

#include "core/themes/custom_theme.h"

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace tarnwick {

inline constexpr std::size_t kMaxThemeFiles = 50;
inline constexpr std::size_t kMaxThemeFileBytes = 64 * 1024;
inline constexpr const char* kThemeExampleFileName = "example-theme.json.example";

struct CustomThemesResponse {
    std::vector<CustomTheme> themes;
    std::vector<std::string> errors;
    std::string directory;

    static constexpr std::string_view kRecordName = "CustomThemesResponse";
};
// The lists are never null.
template <class Map>
void mapRecord(Map& m, CustomThemesResponse& r) {
    m.list("themes", r.themes);
    m.textList("errors", r.errors);
    m.text("directory", r.directory);
}

// "themes" under the config folder, created 0700, with a fresh example file.
Result<std::filesystem::path> themesDirectory(const std::filesystem::path& configFolder);

// Rewrites the example theme; its extension keeps it from being loaded.
Status ensureCustomThemeExample(const std::filesystem::path& folder);
std::string customThemeExampleText();

// Reads the ".json" files of the folder in name order (at most kMaxThemeFiles). Only regular files of at most
// kMaxThemeFileBytes are read, never through a link, so a FIFO or a device cannot stall the scan. Accepted themes
// are sorted by lower-cased name.
CustomThemesResponse loadCustomThemesFromDirectory(const std::filesystem::path& folder);

}  // namespace tarnwick
