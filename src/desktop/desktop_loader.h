#pragma once
// Loads the desktop module beside the executable and runs the window through it.

#include "desktop/desktop_launch.h"

namespace tarnwick::desktop {

// An error when the module cannot be loaded (not built, or a library it needs is missing); the caller then runs
// without a window.
Result<DesktopOutcome> runDesktopModule(const DesktopLaunch& launch);

}  // namespace tarnwick::desktop
