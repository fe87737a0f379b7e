/*
 * Formats a timespec as RFC 3339 in local time, taking the offset from tm_gmtoff after
 * localtime_r; currentMinecraftTimestamp feeds it the realtime clock.
 */
#include "gameservers/minecraft/timestamp.h"

#include <fmt/format.h>

#include <cstdlib>

namespace tarnwick {

std::string formatMinecraftTimestamp(const std::timespec& when) {
    std::tm local{};
    const std::time_t seconds = when.tv_sec;
    localtime_r(&seconds, &local);
    std::string out = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", local.tm_year + 1900, local.tm_mon + 1,
                                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    if (when.tv_nsec > 0) {
        std::string fraction = fmt::format("{:09}", when.tv_nsec);
        // Trailing zeros go: 250000000 ns gives "250000000", then "25".
        fraction.erase(fraction.find_last_not_of('0') + 1);
        out += "." + fraction;
    }
    const long offset = local.tm_gmtoff;
    if (offset == 0) return out + "Z";
    // The offset in seconds becomes hours and minutes: -19800 gives 330 minutes, "-05:30".
    const long minutes = std::labs(offset) / 60;
    return out + fmt::format("{}{:02}:{:02}", offset < 0 ? '-' : '+', minutes / 60, minutes % 60);
}

std::string currentMinecraftTimestamp() {
    std::timespec when{};
    std::timespec_get(&when, TIME_UTC);
    return formatMinecraftTimestamp(when);
}

}  // namespace tarnwick
