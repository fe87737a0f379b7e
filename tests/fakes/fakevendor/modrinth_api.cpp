/*
 * Fakes Modrinth's v2 search, project, project-versions and version endpoints over a fixed plugin
 * catalogue, plus the jar files and a shared icon. One const ModrinthApi is shared by every route
 * handler and holds the catalogue and a reference to the options. Its methods throw InvalidInput
 * on malformed query parameters, and the handler wrapper turns that into a Modrinth-style 400
 * body. Projects are looked up by id or slug. The JSON builders derive loaders and game versions
 * from the union over a project's versions, and the published SHA-512 is wrong when "plugin"
 * corruption is asked for.
 */
#include "modrinth_api.h"

#include "digests.h"
#include "plugin_catalogue.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <optional>
#include <stdexcept>

namespace fakevendor {

using tarnwickd::Request;
using tarnwickd::Response;
using nlohmann::json;

namespace {

// A 1x1 transparent PNG: every project has the same icon.
constexpr char kIcon[] =
    "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x01\x00\x00\x00\x01\x08\x06\x00\x00"
    "\x00\x1f\x15\xc4\x89\x00\x00\x00\x0b\x49\x44\x41\x54\x78\x9c\x63\x60\x00\x02\x00\x00\x05\x00\x01\x7a\x5e\xab\x3f"
    "\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82";

// Linear scans; the first project whose id or slug equals the key wins.
struct Catalogue {
    std::vector<PluginProject> projects;
    const PluginProject* project(const std::string& idOrSlug) const {
        for (const auto& p : projects)
            if (p.id == idOrSlug || p.slug == idOrSlug) return &p;
        return nullptr;
    }
    // Searches the files of all projects' versions by file name; the pointer points into projects
    // and lives as long as the catalogue.
    const PluginFile* file(const std::string& name) const {
        for (const auto& p : projects)
            for (const auto& v : p.versions)
                if (v.file.fileName == name) return &v.file;
        return nullptr;
    }
};

// Thrown by parsing helpers and caught only by handler, which answers 400.
struct InvalidInput : std::runtime_error {
    using std::runtime_error::runtime_error;
};

Response invalidInput(const std::string& description) {
    return Response::json(400, {{"error", "invalid_input"}, {"description", description}});
}

Response notFound() {
    return Response::json(404, {{"error", "not_found"}, {"description", "the requested item was not found"}});
}

// "1.21.4" after "1.9": numbers compare as numbers.
bool olderGameVersion(const std::string& a, const std::string& b) {
    // Compares dot-separated segments by atoi. "1.9" against "1.21.4": 1 equals 1, then 9 < 21, so
    // true. When all compared segments are equal, the one with less text left is older: "1.21"
    // against "1.21.4" ends with 0 left against 1, so true.
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        std::size_t ei = a.find('.', i), ej = b.find('.', j);
        int x = std::atoi(a.c_str() + i), y = std::atoi(b.c_str() + j);
        if (x != y) return x < y;
        i = ei == std::string::npos ? a.size() : ei + 1;
        j = ej == std::string::npos ? b.size() : ej + 1;
    }
    return a.size() - i < b.size() - j;
}

// Oldest first without duplicates; equal strings end up adjacent after sorting, so unique removes
// them. hitJson takes back() as the latest version.
std::vector<std::string> gameVersions(const PluginProject& project) {
    std::vector<std::string> all;
    for (const auto& v : project.versions) all.insert(all.end(), v.gameVersions.begin(), v.gameVersions.end());
    std::sort(all.begin(), all.end(), olderGameVersion);
    all.erase(std::unique(all.begin(), all.end()), all.end());
    return all;
}

// Alphabetical, without duplicates.
std::vector<std::string> loaders(const PluginProject& project) {
    std::vector<std::string> all;
    for (const auto& v : project.versions) all.insert(all.end(), v.loaders.begin(), v.loaders.end());
    std::sort(all.begin(), all.end());
    all.erase(std::unique(all.begin(), all.end()), all.end());
    return all;
}

bool contains(const std::vector<std::string>& list, const std::string& value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

bool intersects(const std::vector<std::string>& list, const std::vector<std::string>& wanted) {
    return std::any_of(wanted.begin(), wanted.end(), [&](const std::string& w) { return contains(list, w); });
}

std::string lowerCase(std::string text) {
    for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// A query parameter holding a JSON array of strings (loaders=["paper"]); absent: nothing.
std::optional<std::vector<std::string>> stringList(const Request& request, const std::string& name) {
    auto it = request.query.find(name);
    if (it == request.query.end()) return std::nullopt;
    auto parsed = json::parse(it->second, nullptr, false);
    if (!parsed.is_array() || !std::all_of(parsed.begin(), parsed.end(), [](const json& v) { return v.is_string(); }))
        throw InvalidInput(name + " must be a JSON array of strings");
    return parsed.get<std::vector<std::string>>();
}

class ModrinthApi {
public:
    // The catalogue is built once here; the handlers only read it.
    explicit ModrinthApi(const VendorOptions& options) : options_(options), catalogue_{pluginCatalogue()} {}

    Response search(const Request& request) const {
        auto facets = parseFacets(request);
        // An empty query matches every project, because find("") is 0.
        std::string query = lowerCase(value(request, "query"));
        // limit defaults to 10 and may be at most 100; offset defaults to 0.
        long limit = number(request, "limit", 10, 100), offset = number(request, "offset", 0, 1000000);
        std::vector<const PluginProject*> found;
        for (const auto& project : catalogue_.projects) {
            std::string text = lowerCase(project.title + " " + project.slug + " " + project.description);
            if (text.find(query) == std::string::npos) continue;
            // Every facet group must hold at least one matching facet; with no facets every
            // project passes.
            bool all = std::all_of(facets.begin(), facets.end(), [&](const auto& group) {
                return std::any_of(group.begin(), group.end(), [&](const auto& f) { return facetMatches(project, f); });
            });
            if (all) found.push_back(&project);
        }
        // Most downloads first; stable_sort keeps catalogue order among equal counts.
        std::stable_sort(found.begin(), found.end(),
                         [](const PluginProject* a, const PluginProject* b) { return a->downloads > b->downloads; });
        json hits = json::array();
        // The page is [offset, offset + limit) of the sorted list: offset 10 with limit 10 gives
        // hits 10 to 19, fewer if the list ends sooner.
        for (long i = offset; i < static_cast<long>(found.size()) && i < offset + limit; ++i)
            hits.push_back(hitJson(*found[static_cast<std::size_t>(i)]));
        // total_hits counts all matches before paging.
        return Response::json(200, {{"hits", hits}, {"offset", offset}, {"limit", limit}, {"total_hits", found.size()}});
    }

    Response project(const Request& request) const {
        const PluginProject* project = catalogue_.project(request.params.at("project"));
        return project ? Response::json(200, projectJson(*project)) : notFound();
    }

    Response projectVersions(const Request& request) const {
        const PluginProject* project = catalogue_.project(request.params.at("project"));
        if (!project) return notFound();
        auto wantedLoaders = stringList(request, "loaders");
        auto wantedGameVersions = stringList(request, "game_versions");
        json versions = json::array();
        for (const auto& v : project->versions) {
            // A version passes when it shares at least one loader and at least one game version
            // with the lists given; an absent list does not filter.
            if (wantedLoaders && !intersects(v.loaders, *wantedLoaders)) continue;
            if (wantedGameVersions && !intersects(v.gameVersions, *wantedGameVersions)) continue;
            versions.push_back(versionJson(*project, v));
        }
        return Response::json(200, versions);
    }

    Response version(const Request& request) const {
        // Version ids are searched across all projects; the first match wins.
        const std::string& id = request.params.at("version");
        for (const auto& project : catalogue_.projects)
            for (const auto& v : project.versions)
                if (v.id == id) return Response::json(200, versionJson(project, v));
        return notFound();
    }

    // A name that is no catalogue file gives the Modrinth-style 404 body.
    Response file(const Request& request) const {
        const PluginFile* file = catalogue_.file(request.params.at("name"));
        return file ? fileAnswer(file->bytes, "application/java-archive") : notFound();
    }

private:
    struct Facet {
        std::string key;
        std::string value;
    };

    static std::string value(const Request& request, const std::string& name) {
        auto it = request.query.find(name);
        return it == request.query.end() ? std::string() : it->second;
    }

    // Empty gives fallback; anything else must be whole digits in [0, most], so limit=101, "5x" or
    // "-1" throws "bad limit". When stol throws, used stays 0, which fails the check.
    static long number(const Request& request, const std::string& name, long fallback, long most) {
        std::string text = value(request, name);
        if (text.empty()) return fallback;
        std::size_t used = 0;
        long n = -1;
        try {
            n = std::stol(text, &used);
        } catch (const std::exception&) {
        }
        if (used != text.size() || n < 0 || n > most) throw InvalidInput("bad " + name);
        return n;
    }

    // [["categories:paper"], ["versions:1.21.4", "versions:1.21.3"]]: every group must match, any of a group.
    static std::vector<std::vector<Facet>> parseFacets(const Request& request) {
        std::vector<std::vector<Facet>> groups;
        std::string text = value(request, "facets");
        if (text.empty()) return groups;
        auto parsed = json::parse(text, nullptr, false);
        if (!parsed.is_array()) throw InvalidInput("facets must be a JSON array of arrays");
        for (const auto& group : parsed) {
            if (!group.is_array()) throw InvalidInput("facets must be a JSON array of arrays");
            std::vector<Facet> facets;
            for (const auto& item : group) {
                std::string facet = item.is_string() ? item.get<std::string>() : "";
                auto colon = facet.find_first_of(":=");
                if (colon == std::string::npos) throw InvalidInput("bad facet " + item.dump());
                facets.push_back({facet.substr(0, colon), facet.substr(colon + 1)});
            }
            groups.push_back(std::move(facets));
        }
        return groups;
    }

    static bool facetMatches(const PluginProject& project, const Facet& facet) {
        // Categories match loaders too, since hitJson lists loaders among a hit's categories. An
        // unknown key throws, giving 400.
        if (facet.key == "categories") return contains(project.categories, facet.value) || contains(loaders(project), facet.value);
        if (facet.key == "versions") return contains(gameVersions(project), facet.value);
        if (facet.key == "project_type") return facet.value == "plugin";
        if (facet.key == "project_id") return facet.value == project.id;
        throw InvalidInput("unknown facet " + facet.key);
    }

    std::string iconUrl(const PluginProject& project) const { return options_.baseUrl + "/icons/" + project.slug + ".png"; }

    // Assumes the project has at least one version with a game version, since back() and front()
    // are read.
    json hitJson(const PluginProject& project) const {
        // categories holds the project's own categories plus its loaders; display_categories holds
        // only the project's own.
        std::vector<std::string> categories = project.categories;
        for (const auto& loader : loaders(project)) categories.push_back(loader);
        auto versions = gameVersions(project);
        return {{"project_id", project.id},
                {"project_type", "plugin"},
                {"slug", project.slug},
                {"author", project.author},
                {"title", project.title},
                {"description", project.description},
                {"categories", categories},
                {"display_categories", project.categories},
                {"versions", versions},
                {"downloads", project.downloads},
                {"follows", project.downloads / 100},
                {"icon_url", iconUrl(project)},
                {"date_created", project.versions.back().datePublished},
                {"date_modified", project.versions.front().datePublished},
                {"latest_version", versions.back()},
                {"license", "MIT"},
                {"client_side", "optional"},
                {"server_side", "required"},
                {"gallery", json::array()}};
    }

    json projectJson(const PluginProject& project) const {
        json versionIds = json::array();
        // Version ids are listed in the reverse of their stored order.
        for (auto v = project.versions.rbegin(); v != project.versions.rend(); ++v) versionIds.push_back(v->id);
        return {{"id", project.id},
                {"slug", project.slug},
                {"project_type", "plugin"},
                {"team", "team-" + project.id},
                {"title", project.title},
                {"description", project.description},
                {"body", "# " + project.title + "\n\n" + project.description},
                {"categories", project.categories},
                {"client_side", "optional"},
                {"server_side", "required"},
                {"status", "approved"},
                {"downloads", project.downloads},
                {"followers", project.downloads / 100},
                {"icon_url", iconUrl(project)},
                {"loaders", loaders(project)},
                {"game_versions", gameVersions(project)},
                {"versions", versionIds},
                {"published", project.versions.back().datePublished},
                {"updated", project.versions.front().datePublished},
                {"license", {{"id", "MIT"}, {"name", "MIT License"}, {"url", nullptr}}}};
    }

    json versionJson(const PluginProject& project, const PluginVersion& version) const {
        json dependencies = json::array();
        // Each required project becomes a dependency with no version or file pinned.
        for (const auto& required : version.requiredProjects)
            dependencies.push_back(
                {{"version_id", nullptr}, {"project_id", required}, {"file_name", nullptr}, {"dependency_type", "required"}});
        // An unhashed file publishes an empty hashes object.
        json hashes = json::object();
        if (version.file.hashed) {
            std::string sha512 = sha512Hex(version.file.bytes);
            // Corruption replaces only sha512, with the SHA-512 of its own hex text: still 128 hex
            // characters, never the file's digest. sha1 stays correct.
            hashes = {{"sha1", sha1Hex(version.file.bytes)},
                      {"sha512", options_.corrupts("plugin") ? sha512Hex(sha512) : sha512}};
        }
        return {{"id", version.id},
                {"project_id", project.id},
                {"author_id", "user-" + project.author},
                {"featured", false},
                {"name", version.name},
                {"version_number", version.versionNumber},
                {"changelog", "Fixes and improvements."},
                {"dependencies", dependencies},
                {"game_versions", version.gameVersions},
                {"version_type", "release"},
                {"loaders", version.loaders},
                {"status", "listed"},
                {"date_published", version.datePublished},
                {"downloads", 100},
                {"files", json::array({{{"hashes", hashes},
                                        {"url", options_.baseUrl + "/files/" + version.file.fileName},
                                        {"filename", version.file.fileName},
                                        {"primary", true},
                                        {"size", version.file.bytes.size()},
                                        {"file_type", nullptr}}})}};
    }

    // A reference: the options must outlive the ModrinthApi, and through it every route.
    const VendorOptions& options_;
    Catalogue catalogue_;
};

// A handler whose bad input is answered 400 as Modrinth does.
template <typename Member>
tarnwickd::Handler handler(std::shared_ptr<const ModrinthApi> api, Member member) {
    // Each lambda holds a copy of the shared_ptr, so the one ModrinthApi lives as long as any
    // route. Only InvalidInput is caught; other exceptions propagate.
    return [api, member](Request& request) {
        try {
            return ((*api).*member)(request);
        } catch (const InvalidInput& e) {
            return invalidInput(e.what());
        }
    };
}

}  // namespace

void addModrinthApi(VendorRoutes& routes, const VendorOptions& options) {
    auto api = std::make_shared<const ModrinthApi>(options);
    routes.get("/v2/search", handler(api, &ModrinthApi::search));
    routes.get("/v2/project/{project}", handler(api, &ModrinthApi::project));
    routes.get("/v2/project/{project}/version", handler(api, &ModrinthApi::projectVersions));
    routes.get("/v2/version/{version}", handler(api, &ModrinthApi::version));
    routes.get("/files/{name}", handler(api, &ModrinthApi::file));
    // Every name under /icons gets the same bytes. The length drops the literal's terminating NUL
    // and keeps any bytes after an embedded zero.
    routes.get("/icons/{name}", [](Request&) { return fileAnswer(std::string(kIcon, sizeof kIcon - 1), "image/png"); });
}

}  // namespace fakevendor
