#pragma once
// Modrinth's API (v2) as the plugins need it: a search among Paper plugins, the newest version of a project that
// declares the server's game version and the Paper loader, a project's display name, and file downloads. Only the
// fields named below are read from its answers.

#include "core/http_client.h"
#include "core/result.h"
#include "gameservers/minecraft/plugin_records.h"
#include "gameservers/shared/download.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

struct ModrinthVersionFile {
    std::map<std::string, std::string> Hashes;  // algorithm ("sha512", "sha256", ...) to hex digest
    std::string URL;
    std::string FileName;
    bool Primary = false;
    std::int64_t Size = 0;
};

struct ModrinthDependency {
    std::string ProjectID;
    std::string VersionID;
    std::string DependencyType;  // "required", "optional", "incompatible", "embedded"
};

struct ModrinthVersion {
    std::string ID;
    std::string ProjectID;
    std::string Name;
    std::string VersionNumber;
    std::vector<ModrinthVersionFile> Files;
    std::vector<ModrinthDependency> Dependencies;
};

// The search's query string for `text` (already trimmed): its keys in alphabetical order, values encoded.
std::string modrinthSearchQuery(std::string_view text);

// The hits with a project id and a title, in the order given.
std::vector<PaperPluginOption> pluginOptionsFromSearch(const nlohmann::json& answer);

// A version as Modrinth describes it; members of the wrong type are left empty.
ModrinthVersion modrinthVersionFromJson(const nlohmann::json& version);

// "PLUGIN_INCOMPATIBLE:" and the compact JSON of the record.
std::string pluginCompatibilityErrorText(const PluginCompatibilityError& error);

class ModrinthClient {
public:
    // `baseUrl` without the version root ("https://api.modrinth.com"); `headers` carry the User-Agent.
    ModrinthClient(std::shared_ptr<HttpClient> http, std::string baseUrl, HttpHeaders headers);

    // Fewer than 2 characters after trimming: an empty list, without a request.
    Result<std::vector<PaperPluginOption>> search(std::string_view query, std::stop_token stop = {}) const;

    // The first version the API lists for the game version and the Paper loader; none is a
    // "PLUGIN_INCOMPATIBLE:" error naming the plugin.
    Result<ModrinthVersion> compatibleVersion(std::string_view projectId, std::string_view minecraftVersion,
                                              std::stop_token stop = {}) const;

    // The catalogue's name, else the project's title, else the version's name, else the id.
    std::string projectName(std::string_view projectId, std::string_view versionName,
                            std::stop_token stop = {}) const;

    // downloadFile with this client's headers.
    Status download(DownloadRequest request) const;

private:
    std::string v2Root() const { return baseUrl_ + "/v2"; }
    // The trimmed title; empty when the project cannot be read.
    std::string projectTitle(std::string_view projectId, std::stop_token stop) const;

    std::shared_ptr<HttpClient> http_;
    std::string baseUrl_;
    HttpHeaders headers_;
};

}  // namespace tarnwick
