#pragma once
// The desktop window: a GTK 3 window holding one WebKitGTK view that shows the interface the client serves on
// loopback. Window calls may come from any thread and are carried out on the window thread (the one that calls
// run); the calls that wait for an answer (file and folder choosers, clipboard) block their caller until the window
// thread answered, so they must not be called from the window thread itself: there they fail at once instead of
// waiting for themselves.
//
// The page's data lives in memory only (nothing the page stores, such as the bridge's cookie, outlives the
// process), links that leave the interface open in the user's browser, and WebKit's developer tools exist only
// with TARNWICK_DEVTOOLS=1.

#include "platform/shell.h"

#include <functional>
#include <memory>
#include <string>

namespace tarnwick {

// Opens the display for GTK on the calling thread, which then is the window thread; false without a usable
// display. Call before GtkShell::run, on the thread that will run it.
bool gtkDisplayAvailable();

class GtkShell final : public Shell {
public:
    // `url` is the page the window shows; events go to `events` (the window injects nothing into the page).
    GtkShell(std::string url, EventSink& events);
    ~GtkShell() override;
    GtkShell(const GtkShell&) = delete;
    GtkShell& operator=(const GtkShell&) = delete;

    // Builds the window, calls the start hook, runs the loop until the window closes, then calls the shutdown
    // hook. On the thread gtkDisplayAvailable was called on.
    Status run(const WindowOptions& options, ShellHooks hooks) override;
    void emitEvent(std::string_view name, const Json& payload) override;

    void showWindow() override;
    void hideWindow() override;
    void maximiseWindow() override;
    void setAlwaysOnTop(bool onTop) override;
    void quit() override;
    // Ends the loop without asking beforeClose: the process is being terminated.
    void terminate();

    Result<std::string> chooseFile(const OpenFileOptions& options) override;
    Result<std::string> chooseFolder(const std::string& title) override;
    Status setClipboardText(const std::string& text) override;

    // Others that live on the window's loop (the tray): `ready` runs on the window thread once the loop runs,
    // `exit` after the loop has ended, before the shutdown hook. Register before run.
    void addLoopHandlers(std::function<void()> ready, std::function<void()> exit);

    struct Impl;

private:
    std::shared_ptr<Impl> impl_;
};

}  // namespace tarnwick
