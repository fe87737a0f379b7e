#include "gameservers/minecraft/world_discovery.h"

#include "core/crypto/crypto.h"
#include "core/text.h"
#include "gameservers/minecraft/level_metadata.h"
#include "gameservers/minecraft/timestamp.h"
#include "gameservers/shared/directory_size.h"

#include <openssl/evp.h>
#include <sys/stat.h>

#include <algorithm>
#include <optional>
#include <set>
#include <system_error>

namespace tarnwick {

namespace fs = std::filesystem;

namespace {

struct FoundWorld {
    MinecraftWorld world;
    std::timespec modified{};
};

// The world in `folder`, when it is one that can be offered.
std::optional<FoundWorld> readWorld(const fs::path& folder) {
    const fs::path levelDat = folder / "level.dat";
    auto metadata = readLevelMetadata(levelDat);
    if (!metadata) return std::nullopt;
    struct stat info {};
    if (::stat(levelDat.c_str(), &info) != 0) return std::nullopt;
    auto size = directorySize(folder);
    if (!size) return std::nullopt;

    FoundWorld found;
    found.modified = info.st_mtim;
    MinecraftWorld& world = found.world;
    world.ID = minecraftWorldID(folder);
    world.Name = text::trim(metadata->levelName);
    if (world.Name.empty()) world.Name = folder.filename().string();
    world.Path = folder.string();
    world.MinecraftVersion = metadata->versionName;
    world.DataVersion = metadata->dataVersion;
    world.SizeBytes = *size;
    world.ModifiedAt = formatMinecraftTimestamp(info.st_mtim);
    return found;
}

bool newer(const std::timespec& a, const std::timespec& b) {
    return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec > b.tv_nsec;
}

}  // namespace

std::string minecraftWorldID(const fs::path& absoluteFolder) {
    // Linux paths are case-sensitive: "World" and "world" are two worlds, so the path is hashed as it is.
    const std::string path = absoluteFolder.string();
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(path.data(), path.size(), digest, &length, EVP_sha1(), nullptr) != 1) return {};
    return crypto::hexEncode(std::string_view(reinterpret_cast<const char*>(digest), length));
}

Result<std::vector<MinecraftWorld>> discoverMinecraftWorlds(const std::vector<fs::path>& savesFolders) {
    std::vector<FoundWorld> found;
    std::set<fs::path> seen;
    for (const auto& saves : savesFolders) {
        std::error_code ec;
        std::vector<fs::path> folders;
        for (fs::directory_iterator it(saves, ec), end; !ec && it != end; it.increment(ec)) {
            // Not followed through links, like every walk of a world (a linked folder would copy as empty).
            std::error_code entryError;
            if (it->symlink_status(entryError).type() == fs::file_type::directory) folders.push_back(it->path());
        }
        if (ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory) continue;
        if (ec) return errorf("read Minecraft saves directory: {}: {}", saves.string(), ec.message());
        std::sort(folders.begin(), folders.end());
        for (const auto& folder : folders) {
            fs::path absolute = fs::absolute(folder, ec).lexically_normal();
            if (ec || !seen.insert(absolute).second) continue;
            if (auto world = readWorld(absolute)) found.push_back(std::move(*world));
        }
    }
    // By the time itself rather than its text: texts with and without fractions do not sort in time order.
    std::stable_sort(found.begin(), found.end(),
                     [](const FoundWorld& a, const FoundWorld& b) { return newer(a.modified, b.modified); });
    std::vector<MinecraftWorld> worlds;
    worlds.reserve(found.size());
    for (auto& world : found) worlds.push_back(std::move(world.world));
    return worlds;
}

}  // namespace tarnwick
