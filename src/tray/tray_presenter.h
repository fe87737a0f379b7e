#pragma once
// Where the tray service draws: the platform's tray icon and menu, or a recording presenter in tests.

#include "tray/tray_view.h"

namespace tarnwick::tray {

class TrayPresenter {
public:
    virtual ~TrayPresenter() = default;
    // Shows `view`; may be called from any thread and must not wait for the desktop.
    virtual void apply(const TrayView& view) = 0;
};

// The menu entries that can be clicked.
enum class TrayClick { Quit, OpenWindow, Status, Disconnect, QuickConnect };

}  // namespace tarnwick::tray
