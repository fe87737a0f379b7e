/*
 * Builds the fixed list of plugin projects served by the fake Modrinth API, each version carrying
 * a generated jar. pluginJar writes a plugin.yml into a one-entry zip. pluginCatalogue assembles
 * five projects, each with versions newest first. A version's requiredProjects holds project ids,
 * while plugin.yml's depend line holds plugin names. For example, WarpSigns requires Lk3mQ9aZ, and
 * its jar depends on TidyLib. Keep the two in step when either changes.
 */
#include "plugin_catalogue.h"

#include "archive_builder.h"

namespace fakevendor {

namespace {

// A plugin jar as a server reads it: plugin.yml names the plugin, its main class and what it depends on.
PluginFile pluginJar(const std::string& fileName, const std::string& name, const std::string& version,
                     const std::string& depends = "", bool hashed = true) {
    // For TidyLib 2.1.0 this gives name TidyLib, version 2.1.0, main test.plugins.TidyLib and
    // api-version '1.20'.
    std::string yml = "name: " + name + "\nversion: " + version + "\nmain: test.plugins." + name + "\napi-version: '1.20'\n";
    // The depend line is written only when depends is non-empty; several dependencies must be
    // passed as one comma-separated string.
    if (!depends.empty()) yml += "depend: [" + depends + "]\n";
    // hashed is false only for BareFiles, whose version is then published without hashes.
    return {fileName, buildZip({{"plugin.yml", yml}}), hashed};
}

}  // namespace

std::vector<PluginProject> pluginCatalogue() {
    // One loader list shared by the versions that run on the bukkit, paper and spigot loaders.
    const std::vector<std::string> paperFamily = {"bukkit", "paper", "spigot"};
    // Simple Voice Chat lists a Fabric version first, so a client filtering for paper must pass
    // over the newest entry. OldFarms offers only 1.16.5, so a client asking for a current game
    // version finds nothing for it.
    return {
        {"Lk3mQ9aZ", "tidy-lib", "TidyLib", "Shared commands and storage for other plugins.", "tidyteam",
         {"library", "utility"}, 52000,
         {{"TlV21000", "TidyLib 2.1.0", "2.1.0", {"1.21.4", "1.21.3"}, paperFamily, "2025-02-01T10:00:00Z", {},
           pluginJar("TidyLib-2.1.0.jar", "TidyLib", "2.1.0")},
          {"TlV20000", "TidyLib 2.0.0", "2.0.0", {"1.20.6", "1.20.4"}, paperFamily, "2024-06-01T10:00:00Z", {},
           pluginJar("TidyLib-2.0.0.jar", "TidyLib", "2.0.0")}}},
        {"Wp7sG2xN", "warp-signs", "WarpSigns", "Signs that take players to named warps.", "signsmith",
         {"transportation"}, 8100,
         {{"WsV13000", "WarpSigns 1.3.0", "1.3.0", {"1.21.4"}, {"paper"}, "2025-02-10T10:00:00Z", {"Lk3mQ9aZ"},
           pluginJar("WarpSigns-1.3.0.jar", "WarpSigns", "1.3.0", "TidyLib")}}},
        {"Of4rM8kD", "old-farms", "OldFarms", "Crop growth tweaks, no longer updated.", "farmer",
         {"game-mechanics"}, 3000,
         {{"OfV10000", "OldFarms 1.0.0", "1.0.0", {"1.16.5"}, {"paper", "spigot"}, "2021-03-01T10:00:00Z", {},
           pluginJar("OldFarms-1.0.0.jar", "OldFarms", "1.0.0")}}},
        {"Vc9eT5hB", "simple-voice-chat", "Simple Voice Chat", "A working voice chat in Minecraft!", "henkelmax",
         {"social", "utility"}, 9000000,
         {{"VcF25270", "[Fabric 1.21.4] 2.5.27", "fabric-1.21.4-2.5.27", {"1.21.4"}, {"fabric"},
           "2025-02-20T10:00:00Z", {}, pluginJar("voicechat-fabric-1.21.4-2.5.27.jar", "voicechat", "2.5.27")},
          {"VcB25270", "[Bukkit] 2.5.27", "bukkit-2.5.27", {"1.21.4", "1.21.3"}, paperFamily, "2025-02-20T09:00:00Z",
           {}, pluginJar("voicechat-bukkit-2.5.27.jar", "voicechat", "2.5.27")},
          {"VcB25150", "[Bukkit] 2.5.15", "bukkit-2.5.15", {"1.20.6", "1.20.4"}, paperFamily, "2024-05-01T10:00:00Z",
           {}, pluginJar("voicechat-bukkit-2.5.15.jar", "voicechat", "2.5.15")}}},
        {"Nh6sX1qP", "bare-files", "BareFiles", "Published without file hashes.", "anon", {"utility"}, 12,
         {{"BfV04000", "BareFiles 0.4.0", "0.4.0", {"1.21.4"}, {"paper"}, "2025-01-05T10:00:00Z", {},
           pluginJar("BareFiles-0.4.0.jar", "BareFiles", "0.4.0", "", false)}}},
    };
}

}  // namespace fakevendor
