/*
 * Finds the themes folder under the config folder, then either loads themes from it or opens it; a
 * lookup error returns before either step.
 */
#include "app/app.h"
#include "platform/open_directory.h"

namespace tarnwick {

Result<CustomThemesResponse> App::GetCustomThemes() {
    auto folder = themesDirectory(env_.folders.config);
    if (!folder) return folder.error();
    return loadCustomThemesFromDirectory(*folder);
}

Status App::OpenThemesDirectory() {
    auto folder = themesDirectory(env_.folders.config);
    if (!folder) return folder.error();
    return openDirectory(*folder);
}

}  // namespace tarnwick
