#pragma once
// Everything the client builds from its process environment: the region (chosen once), the storage and App.
// The window and the headless commands start the same way.

#include "app/app.h"

#include <memory>

namespace tarnwick {

struct AppProcess {
    std::unique_ptr<RegionRuntime> region;
    AppEnvironment environment;
    std::shared_ptr<Storage> storage;
    std::unique_ptr<App> app;
};

// Reads the environment and the XDG folders, chooses the region and a reachable API endpoint, builds App.
std::unique_ptr<AppProcess> startAppProcess();

}  // namespace tarnwick
