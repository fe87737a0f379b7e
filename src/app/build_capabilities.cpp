/*
 * Fills BuildCapabilities from build settings. Distribution and checkout mode are normalized,
 * self-update and external purchase links are on, and the Steam flags and error keep their
 * defaults.
 */
#include "app/build_capabilities.h"

#include "core/build_settings.h"
#include "core/text.h"

namespace tarnwick {

std::string normalizedDistribution(std::string_view distribution) {
    // The match is trimmed and ignores case, so " Steam " gives "steam" and "Web" gives
    // "standalone".
    return text::toLower(text::trim(distribution)) == "steam" ? "steam" : "standalone";
}

std::string normalizedCheckoutMode(std::string_view mode) {
    return text::toLower(text::trim(mode)) == "client" ? "client" : "web";
}

BuildCapabilities currentBuildCapabilities() {
    BuildCapabilities caps;
    caps.Distribution = normalizedDistribution(build::AppDistribution);
    caps.SelfUpdate = true;
    caps.ExternalPurchaseLinks = true;
    caps.SteamCheckoutMode = normalizedCheckoutMode(build::StoreCheckoutMode);
    return caps;
}

}  // namespace tarnwick
