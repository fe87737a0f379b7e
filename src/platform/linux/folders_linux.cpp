/*
 * Works out the client's config, data and runtime folders from the environment. XDG variables are
 * followed when they hold absolute paths; otherwise the folders fall under the home folder or the
 * temporary directory.
 */
#include "platform/folders.h"

#include <pwd.h>
#include <unistd.h>

namespace tarnwick {

namespace {

std::filesystem::path homeFolder(const EnvLookup& env) {
    std::string home = env("HOME");
    if (!home.empty()) return home;
    // When HOME gives nothing, the password entry of the real user id supplies the home, and /tmp
    // is the last resort.
    if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir) return entry->pw_dir;
    return "/tmp";
}

// An XDG variable counts only when it holds an absolute path.
std::filesystem::path xdgFolder(const EnvLookup& env, const char* variable, const std::filesystem::path& fallback) {
    std::filesystem::path value = env(variable);
    return value.is_absolute() ? value : fallback;
}

}  // namespace

AppFolders resolveAppFolders(const EnvLookup& env) {
    auto home = homeFolder(env);
    AppFolders folders;
    folders.config = xdgFolder(env, "XDG_CONFIG_HOME", home / ".config") / "tarnwick";
    folders.data = xdgFolder(env, "XDG_DATA_HOME", home / ".local" / "share") / "tarnwick";
    // Without an absolute XDG_RUNTIME_DIR, the uid in the name keeps users apart, e.g.
    // tarnwick-1000 for uid 1000.
    std::filesystem::path runtimeFallback = std::filesystem::temp_directory_path() /
                                            ("tarnwick-" + std::to_string(::getuid()));
    std::filesystem::path runtimeBase = env("XDG_RUNTIME_DIR");
    folders.runtime = runtimeBase.is_absolute() ? runtimeBase / "tarnwick" : runtimeFallback;
    return folders;
}

}  // namespace tarnwick
