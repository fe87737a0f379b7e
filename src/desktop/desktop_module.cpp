// The desktop module's entry: opens the display, runs the window with the tray on its loop, and reports back.

#include "core/log.h"
#include "desktop/desktop_launch.h"
#include "platform/linux/gtk_shell.h"

#ifdef TARNWICK_HAS_APPINDICATOR
#include "tray/linux/appindicator_presenter.h"
#endif

using namespace tarnwick;

namespace {

// The tray lives on the window's loop: it is created once the loop runs and taken away when it ends.
void attachTray(GtkShell& shell, const desktop::DesktopLaunch& launch) {
#ifdef TARNWICK_HAS_APPINDICATOR
    auto presenter = std::make_shared<tray::AppIndicatorPresenter>(launch.iconFolder, launch.trayClick);
    shell.addLoopHandlers(
        [presenter, start = launch.startTray] {
            if (auto created = presenter->create(); !created) {
                logf("[Tray] System tray unavailable: {}", created.errorText());
                return;
            }
            start(presenter);
        },
        [presenter, stop = launch.stopTray] {
            stop();
            presenter->remove();
        });
#else
    (void)shell;
    (void)launch;
    logf("[MAIN] This build has no tray");
#endif
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void tarnwick_run_desktop(const desktop::DesktopLaunch& launch,
                                                                            desktop::DesktopOutcome& outcome) {
    if (!gtkDisplayAvailable()) {
        outcome.noDisplay = true;
        return;
    }
    GtkShell shell(launch.pageURL, *launch.events);
    attachTray(shell, launch);
    auto signalWatcher = launch.watchTerminationSignals([&shell] { shell.terminate(); });
    outcome.status = shell.run(launch.window, launch.hooks(shell));
}
