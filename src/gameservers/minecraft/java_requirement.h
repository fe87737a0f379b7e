#pragma once
// Which Java release a Minecraft version's server needs.

#include <string_view>

namespace tarnwick {

// The Java major version for a Minecraft release: 25 for a version outside the "1.x" numbering, then by minor and
// patch (read as integers, 0 when not a number): 1.20.5 and later 21, 1.17 to 1.20.4 17, 1.16.5 and later 1.16
// releases 16, 1.12 to 1.16.4 11, older 8.
int requiredJavaMajor(std::string_view minecraftVersion);

}  // namespace tarnwick
