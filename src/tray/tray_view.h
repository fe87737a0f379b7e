#pragma once
// What the tray draws for a state: the icon, its tooltip and the six menu entries. Pure, so the rules are tested
// without a desktop; the presenter only copies a view onto the real widgets.

#include "tray/tray_state.h"
#include "tray/tray_texts.h"

#include <array>
#include <cstddef>
#include <string>

namespace tarnwick::tray {

enum class TrayIcon { Default, Connected };

// The menu's entries, in menu order (separators are the presenter's business).
enum class TrayItem : std::size_t { GameStatus, ConnectionStatus, QuickConnect, Disconnect, OpenWindow, Quit };
inline constexpr std::size_t kTrayItemCount = 6;

struct TrayMenuEntry {
    std::string title;
    std::string tooltip;
    bool visible = true;
    bool enabled = true;

    bool operator==(const TrayMenuEntry&) const = default;
};

struct TrayView {
    TrayIcon icon = TrayIcon::Default;
    std::string tooltip;
    std::array<TrayMenuEntry, kTrayItemCount> items;

    TrayMenuEntry& item(TrayItem which) { return items[static_cast<std::size_t>(which)]; }
    const TrayMenuEntry& item(TrayItem which) const { return items[static_cast<std::size_t>(which)]; }
    bool operator==(const TrayView&) const = default;
};

// The menu as it first appears, before any state arrives: Minecraft not running, not connected, quick connect
// offered, disconnect hidden.
TrayView initialTrayView(const Localizer& localize);

// The menu for a state (every text translated anew, so a language change shows at the next redraw).
TrayView renderTray(const State& state, const Localizer& localize);

}  // namespace tarnwick::tray
