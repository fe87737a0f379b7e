/*
 * Builds the TrayView values that the presenter copies onto widgets. baseView fills the fixed
 * entries and every tooltip. initialTrayView and renderTray then set the icon, the tray tooltip,
 * the two status titles and which of quick connect and disconnect appears. Every text goes through
 * trayText, so a missing translation falls back to built-in English. Each result depends only on
 * its arguments and can be compared with operator==.
 */
#include "tray/tray_view.h"

namespace tarnwick::tray {

namespace {

// The entries whose texts never depend on the state, and the tooltips of all of them.
TrayView baseView(const Localizer& localize) {
    // Entries start visible and enabled; game status is the only one disabled here.
    TrayView view;
    view.item(TrayItem::GameStatus).tooltip = trayText(localize, "tray.menu.game.tooltip");
    // Game status only informs, and the presenter connects no click to it either.
    view.item(TrayItem::GameStatus).enabled = false;
    view.item(TrayItem::ConnectionStatus).tooltip = trayText(localize, "tray.menu.connection.tooltip");
    // Brace assignment sets the title and the tooltip; visible and enabled take their default of
    // true.
    view.item(TrayItem::QuickConnect) = {trayText(localize, "tray.menu.quick_connect"),
                                         trayText(localize, "tray.menu.quick_connect.tooltip")};
    view.item(TrayItem::Disconnect) = {trayText(localize, "tray.menu.disconnect"),
                                       trayText(localize, "tray.menu.disconnect.tooltip")};
    view.item(TrayItem::OpenWindow) = {trayText(localize, "tray.menu.open_window"),
                                       trayText(localize, "tray.menu.open_window.tooltip")};
    view.item(TrayItem::Quit) = {trayText(localize, "tray.menu.quit"), trayText(localize, "tray.menu.quit.tooltip")};
    return view;
}

std::string pingLine(const Localizer& localize, const std::string& pingText) {
    return trayText(localize, "tray.tooltip.ping", {{"value", pingText}});
}

}  // namespace

TrayView initialTrayView(const Localizer& localize) {
    TrayView view = baseView(localize);
    view.icon = TrayIcon::Default;
    view.tooltip = trayText(localize, "tray.tooltip.default");
    // A fixed game name is shown until the first state arrives; renderTray uses the reported name
    // instead.
    view.item(TrayItem::GameStatus).title = trayText(localize, "tray.menu.game.not_running", {{"game", "Minecraft"}});
    auto& connection = view.item(TrayItem::ConnectionStatus);
    connection.title = trayText(localize, "tray.menu.connection.disconnected");
    // Disabled because there is no address to copy before a connection.
    connection.enabled = false;
    view.item(TrayItem::QuickConnect).visible = true;
    view.item(TrayItem::Disconnect).visible = false;
    return view;
}

TrayView renderTray(const State& state, const Localizer& localize) {
    TrayView view = baseView(localize);
    bool hasAddress = !state.ServerAddress.empty();
    bool hasPing = !state.PingText.empty();

    if (state.IsConnected) {
        view.icon = TrayIcon::Connected;
        // With an address, the tooltip is a fixed untranslated name line followed by the address.
        // For example, host:1234 with ping "23 ms" gives that line, then "host:1234", then "Ping:
        // 23 ms", each on its own line.
        view.tooltip = hasAddress ? "Tarnwick\n" + state.ServerAddress : trayText(localize, "tray.tooltip.connected");
        if (hasPing) view.tooltip += "\n" + pingLine(localize, state.PingText);
    } else {
        view.icon = TrayIcon::Default;
        view.tooltip = trayText(localize, "tray.tooltip.default");
    }

    // An empty name falls back to the translated default name.
    std::string gameName = state.GameName.empty() ? trayText(localize, "tray.game.default_name") : state.GameName;
    auto& game = view.item(TrayItem::GameStatus);
    if (state.GameRunning) {
        game.title = trayText(localize, "tray.menu.game.running", {{"game", gameName}});
        // A port of zero or less adds nothing. For example, a running game G on port 1234,
        // connected with ping "23 ms", gives the running title for G, then " :1234", then " |
        // Ping: 23 ms".
        if (state.GamePort > 0) game.title += " :" + std::to_string(state.GamePort);
        if (state.IsConnected && hasPing) game.title += " | " + pingLine(localize, state.PingText);
    } else {
        game.title = trayText(localize, "tray.menu.game.not_running", {{"game", gameName}});
    }

    auto& connection = view.item(TrayItem::ConnectionStatus);
    if (state.IsConnected) {
        connection.title = trayText(localize, "tray.menu.connection.connected");
        // The copy hint appears only when there is an address; handleClick copies nothing for an
        // empty one.
        if (hasAddress) connection.title += " " + trayText(localize, "tray.menu.connection.copy_hint");
        // The entry is clickable only while connected, which is the only time the Status click has
        // an address.
        connection.enabled = true;
    } else {
        connection.title = trayText(localize, "tray.menu.connection.disconnected");
        connection.enabled = false;
    }

    // Quick connect appears only while disconnected with the game running, and disconnect whenever
    // connected. When disconnected with the game stopped, neither appears.
    view.item(TrayItem::QuickConnect).visible = !state.IsConnected && state.GameRunning;
    view.item(TrayItem::Disconnect).visible = state.IsConnected;
    return view;
}

}  // namespace tarnwick::tray
