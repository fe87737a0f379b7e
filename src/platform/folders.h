#pragma once
// The per-user folders of the client, following the XDG base directories: settings, sign-in, session, profiles
// and themes in the config folder; servers and runtimes in the data folder; the lock and socket in the runtime folder.

#include "core/environment.h"

#include <filesystem>

namespace tarnwick {

struct AppFolders {
    std::filesystem::path config;   // $XDG_CONFIG_HOME/tarnwick
    std::filesystem::path data;     // $XDG_DATA_HOME/tarnwick
    std::filesystem::path runtime;  // $XDG_RUNTIME_DIR/tarnwick
};

AppFolders resolveAppFolders(const EnvLookup& env);

}  // namespace tarnwick
