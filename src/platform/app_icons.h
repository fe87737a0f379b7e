#pragma once
// The application's icons, compiled into the program as SVG: the window icon and the tray's pictures.

#include <span>
#include <string_view>

namespace tarnwick {

struct EmbeddedIcon {
    std::string_view name;  // the file name without ".svg"
    std::string_view svg;
};

std::span<const EmbeddedIcon> embeddedIcons();

inline constexpr std::string_view kAppIconName = "tarnwick";
inline constexpr std::string_view kConnectedIconName = "tarnwick-connected";

// The SVG of the named icon, or empty.
inline std::string_view embeddedIcon(std::string_view name) {
    for (const auto& icon : embeddedIcons()) {
        if (icon.name == name) return icon.svg;
    }
    return {};
}

}  // namespace tarnwick
