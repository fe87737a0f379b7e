#pragma once
// What this build can do, as the interface asks it with GetBuildCapabilities.

#include "core/records/record_mapping.h"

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

    static constexpr std::string_view kRecordName = "BuildCapabilities";
};
template <class Map>
void mapRecord(Map& m, BuildCapabilities& r) {
    m.text("distribution", r.Distribution);
    m.flag("steamAuth", r.SteamAuth);
    m.flag("steamPayments", r.SteamPayments);
    m.flag("selfUpdate", r.SelfUpdate);
    m.flag("externalPurchaseLinks", r.ExternalPurchaseLinks);
    m.flag("steamReady", r.SteamReady);
    m.text("steamError", r.SteamError, Omit::WhenEmpty);
    m.text("steamCheckoutMode", r.SteamCheckoutMode, Omit::WhenEmpty);
}

// "steam" stays "steam"; anything else is "standalone".
std::string normalizedDistribution(std::string_view distribution);
// "client" stays "client"; anything else is "web".
std::string normalizedCheckoutMode(std::string_view mode);

BuildCapabilities currentBuildCapabilities();

}  // namespace tarnwick
