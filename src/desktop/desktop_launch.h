#pragma once
// What the client hands the desktop module: the page, where events go, the window and its hooks, the tray's
// service and the signal watcher. The desktop module (GTK, WebKit and the tray indicator) is loaded only when a
// window is shown, so the tunnel, the command-line commands and a headless client never map those libraries.
// Everything crosses as values, std::function and virtual interfaces, so the module needs no symbol of the
// client beyond the logger.

#include "core/events.h"
#include "core/result.h"
#include "platform/shell.h"
#include "tray/tray_presenter.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace tarnwick::desktop {

struct DesktopLaunch {
    std::string pageURL;  // carries the bridge's secret: never logged
    EventSink* events = nullptr;
    WindowOptions window;
    std::function<ShellHooks(Shell&)> hooks;
    // Where the tray's icons are written, and the tray's service: clicks go to it, and it starts drawing once
    // the indicator exists (nothing when the desktop has no tray host).
    std::filesystem::path iconFolder;
    std::function<void(tray::TrayClick)> trayClick;
    std::function<void(std::shared_ptr<tray::TrayPresenter>)> startTray;
    std::function<void()> stopTray;
    // Ends the window on SIGINT/SIGTERM: returns the watcher, which stops when dropped.
    std::function<std::jthread(std::function<void()> terminate)> watchTerminationSignals;
};

struct DesktopOutcome {
    bool noDisplay = false;  // the display could not be opened; nothing ran
    Status status;           // what the window loop returned
};

// The module's one entry point, looked up by name.
inline constexpr const char* kRunDesktopSymbol = "tarnwick_run_desktop";
using RunDesktopFunction = void (*)(const DesktopLaunch& launch, DesktopOutcome& outcome);

// The module beside the client's executable.
inline constexpr const char* kDesktopModuleName = "tarnwick-desktop.so";

}  // namespace tarnwick::desktop
