#pragma once
// The Java runtime a Minecraft server needs: one already on the machine whose major is exactly the one needed, or a
// Temurin runtime from Adoptium unpacked into the client's own runtimes folder. Adoptium's archive is checked
// against the SHA-256 Adoptium publishes for it before it is unpacked. One download runs at a time; a second
// creation needing the same runtime waits and then finds it.

#include "core/environment.h"
#include "core/http_client.h"
#include "core/result.h"
#include "gameservers/shared/download.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

struct JavaInstallation {
    std::filesystem::path Path;  // the java executable
    int Major = 0;
};

// The major in `java -version` output: `version "` followed by an optional "1." and the digits, else (lower-cased)
// "openjdk N" or "java N"; none: nothing.
std::optional<int> parseJavaMajor(std::string_view versionOutput);

struct JavaDiscoveryPlaces {
    EnvLookup environment;                               // JAVA_HOME and PATH
    std::vector<std::filesystem::path> installRoots;     // folders holding one runtime per subfolder
};
// The places a Linux machine keeps its runtimes: /usr/lib/jvm.
JavaDiscoveryPlaces systemJavaPlaces();

// $JAVA_HOME/bin/java, every PATH entry's java, <root>/*/bin/java for every install root, in that order; only files
// that exist, made absolute, each once.
std::vector<std::filesystem::path> discoverJavaExecutables(const JavaDiscoveryPlaces& places);

// Asks a candidate its version (`java -version`, 5 s at most).
using JavaVersionProbe = std::function<Result<int>(const std::filesystem::path& java)>;
JavaVersionProbe runJavaVersionProbe();

struct JavaRuntimeOptions {
    std::shared_ptr<HttpClient> http;
    std::string adoptiumBaseUrl;  // without the version root ("https://api.adoptium.net")
    HttpHeaders headers;          // the User-Agent
    // The Minecraft root as it is now (the user may move it); runtimes live beside it.
    std::function<std::filesystem::path()> minecraftRoot;
    JavaDiscoveryPlaces places;
    JavaVersionProbe probe;       // runJavaVersionProbe when empty
    std::string architecture;     // Adoptium's name ("x64", "aarch64"); the machine's when empty
};

class JavaRuntimes {
public:
    explicit JavaRuntimes(JavaRuntimeOptions options);

    // A runtime of exactly `major`: installed, or downloaded (progress 0..1 over download and unpack).
    Result<JavaInstallation> ensure(int major, const DownloadProgressCallback& progress, std::stop_token stop = {});

    // <parent of the Minecraft root>/java/temurin-<major>-linux-<architecture>.
    std::filesystem::path managedFolder(int major) const;

private:
    std::optional<JavaInstallation> findInstalled(int major) const;
    std::optional<JavaInstallation> findManaged(const std::filesystem::path& folder, int major) const;
    Status download(int major, const std::filesystem::path& folder, const DownloadProgressCallback& progress,
                    std::stop_token stop);
    Status downloadImage(int major, std::string_view imageType, const std::filesystem::path& archive,
                         const DownloadProgressCallback& progress, std::stop_token stop);

    JavaRuntimeOptions options_;
    std::mutex downloadMu_;
};

// Adoptium's name for this machine's architecture.
std::string adoptiumArchitecture();

}  // namespace tarnwick
