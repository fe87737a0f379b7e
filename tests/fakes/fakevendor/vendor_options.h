#pragma once
// What the command line chose for one fakevendor run, and the address its published links point at.

#include <nlohmann/json.hpp>

#include <cstddef>
#include <filesystem>
#include <optional>
#include <set>
#include <string>

namespace fakevendor {

struct VendorOptions {
    std::string baseUrl;                  // "https://127.0.0.1:PORT", known once the listener is bound
    std::string fakegame;                 // the fakegame program's bytes, the runtimes' bin/java
    std::size_t runtimePaddingBytes = 0;  // lib/modules of incompressible bytes in every runtime
    std::set<int> majorsWithoutJre;       // Java feature versions offered as a JDK only
    std::set<std::string> corrupt;        // "paper", "runtime", "plugin": whose published digest is wrong
    std::string runtimeEntry;             // one more entry of every runtime archive, named as given
    std::optional<nlohmann::ordered_json> paperVersions;  // replaces the built-in version groups

    bool corrupts(const std::string& what) const { return corrupt.contains(what); }
};

}  // namespace fakevendor
