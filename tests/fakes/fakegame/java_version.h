#pragma once
// `java -version` as an Eclipse Temurin runtime answers it, so a client can tell which Java a runtime folder holds.

#include <string>

namespace fakegame {

// The version of the runtime this program sits in: JAVA_VERSION of `release` in the folder above its own
// (`<jdk>/bin/java` beside `<jdk>/release`), else FAKEGAME_JAVA_VERSION, else 21.0.5.
std::string runtimeVersion();

// The three lines `java -version` prints on standard error, for "21.0.5"-style and "1.8.0_402"-style versions.
std::string versionBanner(const std::string& version);

}  // namespace fakegame
