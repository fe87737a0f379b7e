/*
 * Resolves tray strings. trayText asks the localizer first and falls back to a fixed English
 * table, filling that table's {name} placeholders itself. The table is used only when there is no
 * localizer, or when it returns empty text or the key unchanged. A key found in neither place
 * comes back as itself.
 */
#include "tray/tray_texts.h"

#include <array>
#include <utility>

namespace tarnwick::tray {

namespace {

// The declared size must equal the number of entries. Each key appears once and is matched
// exactly.
constexpr std::array<std::pair<std::string_view, std::string_view>, 19> kBuiltInTexts{{
    {"tray.tooltip.default", "Tarnwick - Port Forwarding for Gamers"},
    {"tray.tooltip.connected", "Tarnwick - Port Forwarding for Gamers\nConnected"},
    {"tray.tooltip.ping", "Ping: {value}"},
    {"tray.game.default_name", "Game"},
    {"tray.menu.game.not_running", "⏹ {game} is not running"},
    {"tray.menu.game.running", "🎮 {game} is running"},
    {"tray.menu.game.tooltip", "Status of the selected game"},
    {"tray.menu.connection.disconnected", "⏹ Not connected"},
    {"tray.menu.connection.connected", "✅ Connected"},
    {"tray.menu.connection.tooltip", "Connection status, click to copy address"},
    {"tray.menu.connection.copy_hint", "(click to copy IP)"},
    {"tray.menu.quick_connect", "⚡ Quick connect"},
    {"tray.menu.quick_connect.tooltip", "Quickly connect the selected game"},
    {"tray.menu.disconnect", "❌ Disconnect"},
    {"tray.menu.disconnect.tooltip", "Disconnect from server"},
    {"tray.menu.open_window", "🖥 Open window"},
    {"tray.menu.open_window.tooltip", "Open the main window"},
    {"tray.menu.quit", "🚪 Quit"},
    {"tray.menu.quit.tooltip", "Close application"},
}};

// Fills "{name}" placeholders in one pass; a placeholder without a parameter stays as written.
std::string fillBraces(std::string_view text, const TranslationParams& params) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] == '{') {
            // An opening brace with no later closing brace, or a name missing from params, is
            // copied as a plain character, and the scan goes on right after it. For example,
            // "Ping: {value}" with value "23 ms" becomes "Ping: 23 ms", while "{x}" without x
            // stays "{x}".
            auto close = text.find('}', i + 1);
            if (close != std::string_view::npos) {
                auto found = params.find(text.substr(i + 1, close - i - 1));
                if (found != params.end()) {
                    out += found->second;
                    // Inserted text is not scanned again, so braces inside a parameter value stay
                    // as written.
                    i = close + 1;
                    continue;
                }
            }
        }
        out += text[i++];
    }
    return out;
}

}  // namespace

std::optional<std::string_view> builtInTrayText(std::string_view key) {
    // A linear scan over the table; the first key that matches wins.
    for (const auto& [k, text] : kBuiltInTexts) {
        if (k == key) return text;
    }
    return std::nullopt;
}

std::string trayText(const Localizer& localize, std::string_view key, const TranslationParams& params) {
    if (localize) {
        std::string translated = localize(key, params);
        // A translated text is returned as the localizer made it, with no brace filling here.
        if (!translated.empty() && translated != key) return translated;
    }
    auto builtIn = builtInTrayText(key);
    return builtIn ? fillBraces(*builtIn, params) : std::string(key);
}

}  // namespace tarnwick::tray
