#pragma once
// The names of plugin files: what a vendor or the interface calls a file is reduced to its last element, so that
// no name can reach outside the plugins folder, and only jars count as plugins.

#include <string>
#include <string_view>

namespace tarnwick {

// What follows the last "/" or "\" (both, since names come from other systems); the whole text when neither.
std::string lastPathElement(std::string_view name);

// Whether the name ends in ".jar", in any case.
bool hasJarExtension(std::string_view name);

}  // namespace tarnwick
