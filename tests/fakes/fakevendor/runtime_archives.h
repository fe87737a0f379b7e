#pragma once
// Eclipse Temurin runtimes named and packed as Adoptium does: one tar.gz per Java feature version and image type,
// with the fakegame program as bin/java beside the `release` file, built on first use and kept in memory.

#include "vendor_options.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

namespace fakevendor {

// How one feature version names itself. Java 8 has names of its own ("jdk8u402-b06", "1.8.0_402").
struct RuntimeRelease {
    int major = 0;
    int security = 0;
    int build = 0;
    std::string releaseName;     // "jdk-21.0.5+11"
    std::string javaVersion;     // the release file's JAVA_VERSION: "21.0.5"
    std::string openjdkVersion;  // "21.0.5+11-LTS"
    std::string semver;          // "21.0.5+11.0.LTS"
    std::string fileVersion;     // in the package names: "21.0.5_11"
};

RuntimeRelease runtimeRelease(int major);
// "jdk-21.0.5+11-jre" for a JRE, "jdk-21.0.5+11" for a JDK: the archive's one top folder.
std::string topFolder(const RuntimeRelease& release, const std::string& imageType);
// "OpenJDK21U-jre_x64_linux_hotspot_21.0.5_11.tar.gz"
std::string packageName(const RuntimeRelease& release, const std::string& imageType, const std::string& architecture);

struct RuntimePackage {
    std::string bytes;
    std::string sha256;  // of the bytes; what is published differs with --corrupt runtime
};

class RuntimeArchives {
public:
    explicit RuntimeArchives(const VendorOptions& options) : options_(options) {}
    // The same package for every architecture: the fake java runs where the tests do.
    std::shared_ptr<const RuntimePackage> package(int major, const std::string& imageType);

private:
    const VendorOptions& options_;
    std::mutex mu_;
    std::map<std::pair<int, std::string>, std::shared_ptr<const RuntimePackage>> built_;
};

}  // namespace fakevendor
