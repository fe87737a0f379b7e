#pragma once
// The timestamps of the local Minecraft servers' records: RFC 3339 in local time with the zone offset ("Z" when
// the offset is zero) and up to nine fractional-second digits, trailing zeros dropped
// ("2026-12-17T16:40:05.25+01:00").

#include <ctime>
#include <string>

namespace tarnwick {

std::string formatMinecraftTimestamp(const std::timespec& when);
// The clock's time now, formatted.
std::string currentMinecraftTimestamp();

}  // namespace tarnwick
