#pragma once
// What this build can do, as the interface asks it with GetBuildCapabilities.

#include "core/json.h"

#include <string>
#include <string_view>

namespace tarnwick {

struct BuildCapabilities {
    std::string Distribution;
    bool SteamAuth = false;
    bool SteamPayments = false;
    bool SelfUpdate = false;
    bool ExternalPurchaseLinks = false;
    bool SteamReady = false;
    std::string SteamError;
    std::string SteamCheckoutMode;
};
OrderedJson toJson(const BuildCapabilities& caps);

// "steam" stays "steam"; anything else is "standalone".
std::string normalizedDistribution(std::string_view distribution);
// "client" stays "client"; anything else is "web".
std::string normalizedCheckoutMode(std::string_view mode);

BuildCapabilities currentBuildCapabilities();

}  // namespace tarnwick
