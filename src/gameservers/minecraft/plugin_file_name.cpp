/*
 * Reduces outside file names to bare names and recognises jars, both by text checks alone with no
 * file-system access.
 */
#include "gameservers/minecraft/plugin_file_name.h"

#include "core/text.h"

namespace tarnwick {

std::string lastPathElement(std::string_view name) {
    const auto separator = name.find_last_of("/\\");
    // A name ending in a separator gives an empty result: "a/b/" yields "", "dir\x.jar" yields
    // "x.jar".
    return std::string(separator == std::string_view::npos ? name : name.substr(separator + 1));
}

bool hasJarExtension(std::string_view name) {
    constexpr std::string_view kJar = ".jar";
    // The length test comes first so the suffix offset cannot wrap around for names shorter than
    // four characters.
    return name.size() >= kJar.size() && text::equalsIgnoreCase(name.substr(name.size() - kJar.size()), kJar);
}

}  // namespace tarnwick
