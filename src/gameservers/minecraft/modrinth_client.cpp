/*
 * Speaks Modrinth's v2 API for Paper plugins: it builds paths and percent-encoded queries, fetches
 * JSON through getJSON with the client's headers, and turns the answers into plugin options,
 * versions and error text. The parsing helpers read only fields of the expected JSON type and
 * leave the rest empty, so an unexpected answer gives blank records rather than an exception. When
 * no compatible version exists, the result is a "PLUGIN_INCOMPATIBLE:" error. Its plugin name
 * comes from the catalogue, else a second request for the project's title, else the id.
 */
#include "gameservers/minecraft/modrinth_client.h"

#include "core/text.h"
#include "gameservers/minecraft/plugin_catalogue.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace tarnwick {

namespace {

// This is compared with characterCount, not with the byte length.
constexpr std::size_t kShortestSearch = 2;
// The limit is kept as text because it goes straight into the string map of query values.
constexpr const char* kSearchLimit = "12";

// A missing key, a value that is not a string or an input that is not an object all give "". A
// numeric "title", for example, reads as empty.
std::string textField(const nlohmann::json& object, const char* key) {
    if (!object.is_object()) return {};
    auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Letters, not bytes: a two-letter Cyrillic query is four bytes of UTF-8.
std::size_t characterCount(std::string_view text) {
    // Counts every byte that is not a UTF-8 continuation byte (10xxxxxx). "да" is 4 bytes and
    // counts 2, while "a" counts 1 and is turned away.
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

// std::map keeps the keys in alphabetical order, which is the order the query is written in.
std::string encodeQuery(const std::map<std::string, std::string>& values) {
    std::string out;
    for (const auto& [key, value] : values) {
        // The '&' goes only between pairs. An empty map gives "".
        if (!out.empty()) out += '&';
        out += text::percentEncode(key, true) + "=" + text::percentEncode(value, true);
    }
    return out;
}

// ["value"] as JSON text, the form Modrinth takes list parameters in.
std::string jsonList(std::string_view value) { return nlohmann::json::array({std::string(value)}).dump(); }

// A non-object gives the defaults: no hashes, Primary false and Size 0.
ModrinthVersionFile fileFromJson(const nlohmann::json& file) {
    ModrinthVersionFile out;
    if (!file.is_object()) return out;
    if (auto hashes = file.find("hashes"); hashes != file.end() && hashes->is_object()) {
        for (const auto& [algorithm, digest] : hashes->items()) {
            // Digests that are not strings are dropped, and the other algorithms are kept.
            if (digest.is_string()) out.Hashes[algorithm] = digest.get<std::string>();
        }
    }
    out.URL = textField(file, "url");
    out.FileName = textField(file, "filename");
    if (auto primary = file.find("primary"); primary != file.end() && primary->is_boolean()) {
        out.Primary = primary->get<bool>();
    }
    // Only an integer counts. A size sent as a floating-point number leaves 0.
    if (auto size = file.find("size"); size != file.end() && size->is_number_integer()) {
        out.Size = size->get<std::int64_t>();
    }
    return out;
}

// Values are taken in field order: project, version, then dependency type. Any missing one stays
// blank.
ModrinthDependency dependencyFromJson(const nlohmann::json& dependency) {
    return {textField(dependency, "project_id"), textField(dependency, "version_id"),
            textField(dependency, "dependency_type")};
}

}  // namespace

// The facets ask for plugin projects in the paper category. The map sorts the keys, so this reads
// "facets=…&limit=12&query=…". The text is not trimmed here.
std::string modrinthSearchQuery(std::string_view text) {
    return encodeQuery({
        {"facets", R"([["project_type:plugin"],["categories:paper"]])"},
        {"limit", kSearchLimit},
        {"query", std::string(text)},
    });
}

// A hit whose trimmed id or title is empty is skipped, so a title of "  " drops it. A blank
// description or icon is kept.
std::vector<PaperPluginOption> pluginOptionsFromSearch(const nlohmann::json& answer) {
    std::vector<PaperPluginOption> options;
    if (!answer.is_object()) return options;
    auto hits = answer.find("hits");
    if (hits == answer.end() || !hits->is_array()) return options;
    for (const auto& hit : *hits) {
        PaperPluginOption option;
        option.ID = text::trim(textField(hit, "project_id"));
        option.Name = text::trim(textField(hit, "title"));
        if (option.ID.empty() || option.Name.empty()) continue;
        option.Description = text::trim(textField(hit, "description"));
        option.IconURL = text::trim(textField(hit, "icon_url"));
        options.push_back(std::move(option));
    }
    return options;
}

// Entries in files and dependencies are appended even when they are not objects; those come out
// default-filled, and the API's order is kept.
ModrinthVersion modrinthVersionFromJson(const nlohmann::json& version) {
    ModrinthVersion out;
    if (!version.is_object()) return out;
    out.ID = textField(version, "id");
    out.ProjectID = textField(version, "project_id");
    out.Name = textField(version, "name");
    out.VersionNumber = textField(version, "version_number");
    if (auto files = version.find("files"); files != version.end() && files->is_array()) {
        for (const auto& file : *files) out.Files.push_back(fileFromJson(file));
    }
    if (auto dependencies = version.find("dependencies"); dependencies != version.end() && dependencies->is_array()) {
        for (const auto& dependency : *dependencies) out.Dependencies.push_back(dependencyFromJson(dependency));
    }
    return out;
}

std::string pluginCompatibilityErrorText(const PluginCompatibilityError& error) {
    try {
        // dump() throws on a string that is not valid UTF-8. The fallback below then writes a
        // space after the colon and a plain sentence in place of the JSON.
        return "PLUGIN_INCOMPATIBLE:" + encodeRecord(error).dump();
    } catch (const nlohmann::json::exception&) {
        // A name that is not valid UTF-8 cannot be written as JSON; the plain sentence still says what happened.
        return fmt::format("PLUGIN_INCOMPATIBLE: plugin {} is not available for Minecraft {}", error.ProjectID,
                           error.MinecraftVersion);
    }
}

ModrinthClient::ModrinthClient(std::shared_ptr<HttpClient> http, std::string baseUrl, HttpHeaders headers)
    : http_(std::move(http)), baseUrl_(std::move(baseUrl)), headers_(std::move(headers)) {
    while (!baseUrl_.empty() && baseUrl_.back() == '/') baseUrl_.pop_back();
}

Result<std::vector<PaperPluginOption>> ModrinthClient::search(std::string_view query, std::stop_token stop) const {
    const std::string text = text::trim(query);
    // The trimmed text is both what is counted and what is sent.
    if (characterCount(text) < kShortestSearch) return std::vector<PaperPluginOption>{};
    auto answer = getJSON(*http_, v2Root() + "/search?" + modrinthSearchQuery(text), headers_, stop);
    if (!answer) return answer.error();
    return pluginOptionsFromSearch(*answer);
}

Result<ModrinthVersion> ModrinthClient::compatibleVersion(std::string_view projectId,
                                                          std::string_view minecraftVersion,
                                                          std::stop_token stop) const {
    // The id is percent-encoded as a path segment. Each list value is JSON text such as
    // ["1.21.1"], which is then percent-encoded like any other value.
    const std::string url = fmt::format("{}/project/{}/version?{}", v2Root(), text::percentEncode(projectId),
                                        encodeQuery({{"game_versions", jsonList(minecraftVersion)},
                                                     {"loaders", jsonList("paper")}}));
    auto answer = getJSON(*http_, url, headers_, stop);
    if (!answer) return answer.error();
    // The first entry is taken as listed. A non-array or an empty array both fall through to the
    // incompatibility error.
    if (answer->is_array() && !answer->empty()) return modrinthVersionFromJson(answer->front());

    PluginCompatibilityError incompatible;
    incompatible.ProjectID = std::string(projectId);
    incompatible.MinecraftVersion = std::string(minecraftVersion);
    incompatible.Name = catalogueNameFor(projectId);
    // This is a second request; its failure only moves the name on to the id.
    if (incompatible.Name.empty()) incompatible.Name = projectTitle(projectId, stop);
    if (incompatible.Name.empty()) incompatible.Name = incompatible.ProjectID;
    return makeError(pluginCompatibilityErrorText(incompatible));
}

// Same chain as the error name, with the trimmed version name tried before falling back to the id.
std::string ModrinthClient::projectName(std::string_view projectId, std::string_view versionName,
                                        std::stop_token stop) const {
    if (std::string name = catalogueNameFor(projectId); !name.empty()) return name;
    if (std::string title = projectTitle(projectId, stop); !title.empty()) return title;
    if (std::string name = text::trim(versionName); !name.empty()) return name;
    return std::string(projectId);
}

Status ModrinthClient::download(DownloadRequest request) const {
    // The request is taken by value, so this overwrites any headers the caller set.
    request.headers = headers_;
    return downloadFile(*http_, request);
}

// Any request failure, or a title that is missing or not a string, gives "", which lets callers
// fall through to their next name.
std::string ModrinthClient::projectTitle(std::string_view projectId, std::stop_token stop) const {
    auto project = getJSON(*http_, v2Root() + "/project/" + text::percentEncode(projectId), headers_, stop);
    if (!project) return {};
    return text::trim(textField(*project, "title"));
}

}  // namespace tarnwick
