#pragma once
// What the local Minecraft servers take from the process around them: where the vendors are and how long the
// server processes are given. Kept apart from the services so that App's header needs nothing heavier.

#include "core/environment.h"

#include <chrono>
#include <string>

namespace tarnwick {

// Where the vendors are; each a base URL without its version root. The build's defaults, each replaced by its
// environment variable when set.
struct MinecraftVendorUrls {
    std::string paper;     // TARNWICK_PAPER_API_URL
    std::string adoptium;  // TARNWICK_ADOPTIUM_API_URL
    std::string modrinth;  // TARNWICK_MODRINTH_API_URL
};
MinecraftVendorUrls minecraftVendorUrls(const EnvLookup& env);

struct MinecraftProcessTiming {
    std::chrono::milliseconds stopWait{30'000};         // for "stop" to work, and again after a kill
    std::chrono::milliseconds recoveredPoll{2'000};     // how often a recovered server is looked at
    std::chrono::milliseconds recoveredConnect{500};    // its game port's answer
    std::chrono::milliseconds outputGrace{2'000};       // console readers after the process ended
};

}  // namespace tarnwick
