/*
 * Maps a Minecraft version string to the Java major release its server needs, by comparing the
 * numeric minor and patch parts of a "1.x" version.
 */
#include "gameservers/minecraft/java_requirement.h"

#include "core/text.h"

#include <charconv>
#include <string>
#include <vector>

namespace tarnwick {

namespace {

int versionPart(const std::vector<std::string>& parts, std::size_t index) {
    if (index >= parts.size()) return 0;
    const std::string& part = parts[index];
    int value = 0;
    auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
    // A part such as "5-pre1" parses only partly, fails the whole-string check, and counts as 0.
    return ec == std::errc() && end == part.data() + part.size() ? value : 0;
}

}  // namespace

int requiredJavaMajor(std::string_view minecraftVersion) {
    const std::string version = text::trim(minecraftVersion);
    if (!version.starts_with("1.")) return 25;
    const auto parts = text::split(version, '.');
    const int minor = versionPart(parts, 1);
    const int patch = versionPart(parts, 2);
    // Example: "1.20.5" gives minor 20 and patch 5, so 21; "1.20" has no patch, which reads as 0,
    // so 17.
    if (minor >= 21 || (minor == 20 && patch >= 5)) return 21;
    if (minor >= 17) return 17;
    if (minor == 16 && patch >= 5) return 16;
    if (minor >= 12) return 11;
    return 8;
}

}  // namespace tarnwick
