#include "desktop/desktop_loader.h"

#include <dlfcn.h>

#include <system_error>

namespace tarnwick::desktop {

namespace {

std::filesystem::path modulePath() {
    std::error_code ec;
    auto executable = std::filesystem::read_symlink("/proc/self/exe", ec);
    return (ec ? std::filesystem::path(".") : executable.parent_path()) / kDesktopModuleName;
}

}  // namespace

Result<DesktopOutcome> runDesktopModule(const DesktopLaunch& launch) {
    auto path = modulePath();
    // Bound now, so a missing symbol or library shows here and not in the middle of the window's life. The
    // module stays loaded until the process ends: GTK and WebKit cannot be unloaded.
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) return errorf("cannot load the desktop module: {}", dlerror());
    auto run = reinterpret_cast<RunDesktopFunction>(dlsym(module, kRunDesktopSymbol));
    if (!run) return errorf("the desktop module {} has no entry point", path.string());
    DesktopOutcome outcome;
    run(launch, outcome);
    return outcome;
}

}  // namespace tarnwick::desktop
