/*
 * Creates a Paper server. create validates the request and makes a work folder named
 * <id>.creating. createIn fills it with an imported world, the Paper jar, plugins and
 * configuration, renames it to its final folder, records the server and starts it. CreationFolders
 * removes both folders unless the whole creation succeeded, which covers a failed start after the
 * rename. Progress runs 0.03, then 0.08–0.40 for an imported world, 0.42–0.75 for Paper, 0.77–0.90
 * for plugins, 0.92 and 1.0.
 */
#include "gameservers/minecraft/server_creation.h"

#include "core/crypto/crypto.h"
#include "core/file_io.h"
#include "core/log.h"
#include "core/text.h"
#include "gameservers/minecraft/java_properties.h"
#include "gameservers/minecraft/level_metadata.h"
#include "gameservers/minecraft/memory_info.h"
#include "gameservers/minecraft/minecraft_client_detection.h"
#include "gameservers/minecraft/server_manifest.h"
#include "gameservers/minecraft/startup_stages.h"
#include "gameservers/minecraft/timestamp.h"
#include "gameservers/shared/directory_copy.h"
#include "gameservers/shared/zip_directory.h"
#include "platform/platform_factory.h"
#include "platform/tcp_port_check.h"

#include <algorithm>
#include <system_error>

namespace tarnwick {

namespace fs = std::filesystem;

namespace {

constexpr int kLowestServerPort = 1024;
constexpr int kHighestServerPort = 65535;
constexpr auto kFolderMode = fs::perms(0755);
constexpr auto kFileMode = fs::perms(0644);

// Removes the creation's folders unless the creation completed.
class CreationFolders {
public:
    // Holds only the two paths; its destructor runs when create returns, so keep() must come
    // before that for a successful creation.
    CreationFolders(fs::path work, fs::path final) : work_(std::move(work)), final_(std::move(final)) {}
    // Errors are ignored: a folder that was never made, such as the final one before the rename or
    // the work one after it, is simply not there to remove.
    ~CreationFolders() {
        if (kept_) return;
        std::error_code ec;
        fs::remove_all(work_, ec);
        fs::remove_all(final_, ec);
    }
    void keep() { kept_ = true; }

private:
    fs::path work_;
    fs::path final_;
    bool kept_ = false;
};

// Trims each id and drops empties and repeats in first-seen order: {" a ", "", "a", "b"} gives
// {"a", "b"}.
std::vector<std::string> distinctPluginIds(const std::vector<std::string>& ids) {
    std::vector<std::string> out;
    for (const auto& raw : ids) {
        std::string id = text::trim(raw);
        if (id.empty() || std::find(out.begin(), out.end(), id) != out.end()) continue;
        out.push_back(std::move(id));
    }
    return out;
}

// Line breaks become spaces so the name cannot end the motd line and begin another property; '='
// becomes '-' before the value is encoded.
std::string motdFor(std::string_view name) {
    std::string motd(name);
    for (char& c : motd) {
        if (c == '\r' || c == '\n') c = ' ';
        if (c == '=') c = '-';
    }
    return encodeJavaPropertyValue(motd);
}

// writeFileAtomic reports a failure as an optional; its cause becomes the Status error.
Status writeFileWithMode(const fs::path& path, std::string_view bytes, fs::perms mode) {
    if (auto failed = fileio::writeFileAtomic(path, bytes, mode)) return failed->cause;
    return {};
}

}  // namespace

// Writes eula.txt, then a fresh server.properties with the given port, level name and motd, then
// the plugins folder; the first failing step stops the rest. server-ip binds the server to
// loopback only.
Status writePaperConfiguration(const fs::path& folder, std::string_view levelName, std::string_view serverName,
                               int port) {
    if (auto written = writeFileWithMode(folder / "eula.txt", "eula=true\n", kFileMode); !written) {
        return wrapError("write eula.txt", written.error());
    }
    // Players' accounts are checked by default; the owner may turn it off in the server's settings.
    const std::string properties = fmt::format(
        "server-port={}\n"
        "server-ip=127.0.0.1\n"
        "level-name={}\n"
        "motd={}\n"
        "online-mode=true\n"
        "max-players=20\n"
        "difficulty=easy\n"
        "gamemode=survival\n"
        "pvp=true\n"
        "allow-flight=false\n"
        "white-list=false\n"
        "enable-command-block=false\n"
        "spawn-protection=16\n"
        "view-distance=10\n"
        "simulation-distance=10\n",
        port, encodeJavaPropertyValue(levelName), motdFor(serverName));
    if (auto written = writeFileWithMode(folder / "server.properties", properties, kFileMode); !written) {
        return wrapError("write server.properties", written.error());
    }
    // Made even when no plugin was installed; the plugin installer may already have made it.
    return fileio::createDirectories(folder / "plugins", kFolderMode);
}

MinecraftServerCreation::MinecraftServerCreation(MinecraftCreationOptions options) : options_(std::move(options)) {
    // Without an injected process table the system's is used; importWorld needs it to look for a
    // running client.
    if (!options_.processTable) options_.processTable = makeSystemProcessSource();
}

void MinecraftServerCreation::progress(const std::string& id, const std::string& stage, const std::string& message,
                                       double fraction, const std::string& item,
                                       const DownloadProgress* figures) const {
    options_.processes->emitProgress(id, stage, message, fraction, figures, item);
}

Result<MinecraftServer> MinecraftServerCreation::create(const CreatePaperServerRequest& request,
                                                        const std::function<void(const MinecraftServer&)>& beforeStart,
                                                        std::stop_token stop) {
    // A copy, so validation and creation both see the trimmed name and version.
    CreatePaperServerRequest req = request;
    req.Name = text::trim(req.Name);
    req.MinecraftVersion = text::trim(req.MinecraftVersion);
    if (req.Name.empty()) return makeError("server name is required");
    if (req.MinecraftVersion.empty()) return makeError("Minecraft version is required");
    // The cheap field checks come before the memory query, the disk check and the port probe.
    if (req.Port < kLowestServerPort || req.Port > kHighestServerPort) {
        return makeError("port must be between 1024 and 65535");
    }
    if (req.MemoryMB < kMinimumServerMemoryMB) return makeError("at least 1024 MB of memory is required");
    auto memory = options_.store->GetMemoryInfo();
    if (!memory) return memory.error();
    // Memory above the host's computed maximum gets a coded error that carries the limit.
    if (req.MemoryMB > memory->MaxServerMB) return errorf("MEMORY_LIMIT_EXCEEDED: maximum is {} MB", memory->MaxServerMB);
    if (auto space = options_.store->ensureMinimumDiskSpace(); !space) return space.error();
    if (req.WorldMode != "new" && req.WorldMode != "import") return makeError("invalid world mode");
    // The range check above keeps the 16-bit cast exact; a port that cannot be listened on fails
    // before any folder is made.
    if (!tryListenOnLoopback(static_cast<std::uint16_t>(req.Port))) return errorf("PORT_IN_USE: {}", req.Port);
    // Only ids that remain after trimming and removing repeats need an installer, so a list of
    // blank ids passes without one.
    if (!req.PluginIDs.empty() && !distinctPluginIds(req.PluginIDs).empty() && !options_.plugins) {
        return makeError("plugins cannot be installed here");
    }

    // A fresh UUID names both the work folder and the final one, keeping separate creations in
    // separate folders.
    const std::string id = crypto::randomUuid();
    const fs::path root = options_.store->Root();
    const fs::path work = root / (id + ".creating");
    const fs::path final = root / id;
    if (auto made = fileio::createDirectories(work, kFolderMode); !made) {
        return wrapError("create server directory", made.error());
    }
    // Set up only after the work folder exists; every return from here on, error or success,
    // passes through its destructor.
    CreationFolders folders(work, final);
    auto created = createIn(req, id, work, final, beforeStart, stop);
    // Only a full success, including the server becoming ready, keeps the folders.
    if (created) folders.keep();
    return created;
}

Status MinecraftServerCreation::importWorld(const CreatePaperServerRequest& request, const std::string& id,
                                            const fs::path& work, std::string& worldSource) {
    const std::string path = text::trim(request.WorldPath);
    std::error_code ec;
    // The path is made absolute and normalised; an empty path skips this and is refused below.
    const fs::path source = path.empty() ? fs::path() : fs::absolute(path, ec).lexically_normal();
    if (path.empty() || ec || !fs::is_directory(source, ec)) return makeError("invalid world path");
    if (!fs::is_regular_file(source / "level.dat", ec)) return makeError("selected folder is not a Minecraft world");

    // The import is refused while a Minecraft client process is found, and also when that check
    // itself fails.
    auto gameRunning = isMinecraftClientRunning(*options_.processTable);
    if (!gameRunning) return wrapError("check Minecraft process", gameRunning.error());
    if (*gameRunning) return makeError("MINECRAFT_CLIENT_RUNNING");

    auto level = readLevelMetadata(source / "level.dat");
    if (!level) return wrapError("read selected world", level.error());
    // A world with no recorded version is accepted; one newer than the chosen server version is
    // refused with a coded error naming its version.
    if (!level->versionName.empty() && compareMinecraftVersions(level->versionName, request.MinecraftVersion) > 0) {
        return errorf("WORLD_VERSION_TOO_NEW: {}", level->versionName);
    }

    if (request.CreateBackup) {
        progress(id, "backup", "Creating backup", 0.08);
        // The zip goes inside the work folder, so it moves with the server on rename and is
        // deleted with it on failure.
        if (auto zipped = zipDirectory(source, work / "backups" / "imported-world.zip"); !zipped) {
            return wrapError("backup world", zipped.error());
        }
    }
    progress(id, "copying_world", "Copying world", 0.12);
    auto copied = copyDirectory(source, work / "world", [&](std::int64_t done, std::int64_t total) {
        // An empty world (total 0) counts as fully copied instead of dividing by zero; half the
        // bytes gives 0.12 + 0.28 × 0.5 = 0.26.
        const double share = total > 0 ? static_cast<double>(done) / static_cast<double>(total) : 1.0;
        progress(id, "copying_world", "Copying world", 0.12 + 0.28 * share);
    });
    if (!copied) return wrapError("copy world", copied.error());
    // Recorded only after the copy succeeded; a new world leaves it empty.
    worldSource = source.string();
    return {};
}

Result<MinecraftServer> MinecraftServerCreation::createIn(const CreatePaperServerRequest& request,
                                                          const std::string& id, const fs::path& work,
                                                          const fs::path& final,
                                                          const std::function<void(const MinecraftServer&)>& beforeStart,
                                                          std::stop_token stop) {
    progress(id, "preparing", "Preparing server", 0.03);

    std::string worldSource;
    if (request.WorldMode == "import") {
        if (auto imported = importWorld(request, id, work, worldSource); !imported) return imported.error();
    }

    progress(id, "downloading_paper", "Downloading Paper", 0.42, "Paper");
    // Downloads into the work folder with the fraction filling 0.42..0.75, so 0.5 gives 0.585; the
    // result is the build stored in the record.
    auto build = options_.paper->download(
        request.MinecraftVersion, work / "server.jar",
        [&](const DownloadProgress& figures) {
            progress(id, "downloading_paper", "Downloading Paper", 0.42 + 0.33 * figures.fraction, "Paper", &figures);
        },
        stop);
    if (!build) return wrapError("download Paper", build.error());

    std::vector<InstalledPlugin> plugins;
    const auto pluginIds = distinctPluginIds(request.PluginIDs);
    // One visited set serves all requested plugins, so a dependency shared by two of them is
    // installed and recorded once.
    std::set<std::string> visited;
    for (std::size_t i = 0; i < pluginIds.size(); ++i) {
        const double n = static_cast<double>(pluginIds.size());
        progress(id, "installing_plugins", "Installing plugins", 0.77 + 0.13 * static_cast<double>(i) / n);
        auto installed = options_.plugins->installWithDependencies(
            pluginIds[i], request.MinecraftVersion, work / "plugins", visited,
            [&](const std::string& name, const DownloadProgress& figures) {
                // Each plugin owns a 0.13 / n slice: with two plugins, the second one halfway
                // through gives 0.77 + 0.13 × 1.5 / 2 = 0.8675.
                progress(id, "installing_plugins", "Installing plugins",
                         0.77 + 0.13 * (static_cast<double>(i) + figures.fraction) / n, name, &figures);
            },
            stop);
        // The plugin's own error is returned; files already installed go with the work folder
        // through CreationFolders.
        if (!installed) return installed.error();
        plugins.insert(plugins.end(), installed->begin(), installed->end());
    }

    progress(id, "configuring", "Configuring server", 0.92);
    // Written after the downloads; the level name "world" matches the folder an imported world was
    // copied to.
    if (auto configured = writePaperConfiguration(work, "world", request.Name, request.Port); !configured) {
        return configured.error();
    }

    std::error_code ec;
    // The store root is made if missing so the rename has a parent to land in.
    if (auto root = fileio::createDirectories(final.parent_path(), kFolderMode); !root) {
        return wrapError("finish server creation", root.error());
    }
    // From here on, a failure leaves CreationFolders removing the final folder, since the work
    // folder no longer exists.
    fs::rename(work, final, ec);
    if (ec) return wrapError("finish server creation", makeError(ec.message()));

    MinecraftServer server;
    server.ID = id;
    server.Name = request.Name;
    server.MinecraftVersion = request.MinecraftVersion;
    server.PaperBuild = *build;
    server.Directory = final.string();
    server.Port = request.Port;
    server.MemoryMB = request.MemoryMB;
    server.LevelName = "world";
    server.WorldSource = worldSource;
    server.CreatedAt = server.UpdatedAt = currentMinecraftTimestamp();
    server.AutoPortForward = request.AutoPortForward;
    server.InstalledPlugins = plugins;
    server.StartupStage = "stopped";

    // The manifest is written into the final folder before the store learns of the server.
    if (auto written = writeMinecraftServerManifest(final, managedMinecraftServerManifest(server, server.UpdatedAt));
        !written) {
        return wrapError("write server manifest", written.error());
    }
    if (auto added = options_.store->addServer(server); !added) return added.error();

    // Called after the server is stored and before its process starts.
    if (beforeStart) beforeStart(server);

    // A failed start or readiness wait becomes a rollback error; create then removes the final
    // folder because the result is an error.
    if (auto started = options_.processes->startServer(id, true, stop); !started) {
        return rollback(id, "start_failed", started.errorText());
    }
    if (auto ready = options_.processes->waitUntilReady(id, options_.readyTimeout, stop); !ready) {
        // The cause passed to rollback depends on whether the stop token was triggered.
        return rollback(id, startupFailureCause(ready.error(), stop.stop_requested()), "");
    }

    progress(id, "complete", "Server is ready", 1.0);
    auto saved = options_.store->GetServer(id);
    // The stored record is preferred; if it cannot be read, the record built here is returned.
    return saved ? *saved : server;
}

Error MinecraftServerCreation::rollback(const std::string& id, const std::string& cause, std::string reason) {
    auto stopped = options_.processes->StopServer(id);
    auto failure = options_.processes->startupFailure(id, cause);
    // A given reason wins; otherwise the stop's error fills in only when the failure record has no
    // reason of its own.
    if (!reason.empty()) {
        failure.Reason = std::move(reason);
    } else if (failure.Reason.empty() && !stopped) {
        failure.Reason = stopped.errorText();
    }
    failure.RolledBack = true;
    options_.processes->forgetConsole(id);
    // A failed removal is only logged, so the startup failure stays the returned error.
    if (auto removed = options_.store->removeServer(id); !removed) {
        logf("[MINECRAFT] Failed to save server rollback for {}: {}", id, removed.errorText());
    }
    return makeError(startupFailureText(failure));
}

}  // namespace tarnwick
