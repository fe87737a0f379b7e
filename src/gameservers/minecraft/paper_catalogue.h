#pragma once
// PaperMC's build service: which Minecraft versions Paper offers, the build to use for one, and its download,
// checked against the SHA-256 the build publishes.

#include "core/http_client.h"
#include "core/result.h"
#include "gameservers/minecraft/minecraft_lifecycle_records.h"
#include "gameservers/shared/download.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

namespace tarnwick {

struct PaperBuildDownload {
    std::string Name;
    std::int64_t Size = 0;
    std::string URL;
    std::string SHA256;  // lower-case hex
};

struct PaperBuild {
    std::int64_t ID = 0;
    std::string Channel;
    std::string Time;
    PaperBuildDownload Download;  // the usable one: "server:default", else any with a URL
};

// Splits at "." and compares part by part as integers (0 when not a number), missing parts as 0: <0, 0 or >0.
int compareMinecraftVersions(std::string_view a, std::string_view b);

// Every version of every group without a "-" (no pre-releases or release candidates), once each, newest first,
// with the Java major each needs.
Result<std::vector<PaperVersion>> paperVersionsFromProject(const nlohmann::json& project);

// The first STABLE (any case) build with a usable download, else the first usable build of any channel.
Result<PaperBuild> chooseLatestPaperBuild(const nlohmann::json& builds, std::string_view minecraftVersion);

class PaperCatalogue {
public:
    // `baseUrl` without the version root ("https://fill.papermc.io"); `headers` carry the User-Agent.
    PaperCatalogue(std::shared_ptr<HttpClient> http, std::string baseUrl, HttpHeaders headers);

    Result<std::vector<PaperVersion>> versions(std::stop_token stop = {}) const;
    Result<PaperBuild> latestBuild(std::string_view minecraftVersion, std::stop_token stop = {}) const;
    // Downloads the latest build's server jar to `target`; gives the build number in decimal.
    Result<std::string> download(std::string_view minecraftVersion, const std::filesystem::path& target,
                                 DownloadProgressCallback progress, std::stop_token stop = {}) const;

private:
    std::string v3Root() const;

    std::shared_ptr<HttpClient> http_;
    std::string baseUrl_;
    HttpHeaders headers_;
};

}  // namespace tarnwick
