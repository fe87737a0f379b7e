// Local Minecraft servers as the interface and the command line call them: App forwards to the servers'
// subsystem and adds the forwarding through the tunnel around starts and stops.

#include "app/app.h"

#include "app/minecraft_forwarding.h"
#include "connection/connection_service.h"
#include "connection/quickconnect.h"
#include "connection/quickconnect_choice.h"
#include "connection/connection_api.h"
#include "core/log.h"
#include "gameservers/minecraft/minecraft_client_detection.h"
#include "gameservers/minecraft/minecraft_servers.h"
#include "gameservers/minecraft/saves_folders.h"
#include "gameservers/minecraft/server_folders.h"
#include "gameservers/minecraft/world_discovery.h"
#include "gameservers/servers_folder.h"
#include "platform/machine_resources.h"
#include "platform/platform_factory.h"
#include "tunnel/proxy_service.h"

namespace tarnwick {

// Machine and process sources are created only when the environment lacks them. The servers folder
// from settings, or an empty one when the settings fail to load, goes with the default root to
// minecraftRootFor, which picks the root.
void App::setUpMinecraftServers() {
    if (!env_.machine) env_.machine = makeSystemMachineResources();
    if (!env_.processes) env_.processes = makeSystemProcessSource();
    std::string serversFolder;
    if (auto settings = storage_->LoadUpdateSettings()) {
        serversFolder = settings->GameServersDirectory;
    } else {
        logf("[APP] Failed to load settings for server directories: {}", settings.errorText());
    }
    const auto defaultRoot = defaultMinecraftRoot(env_.folders.data);

    MinecraftServersOptions options;
    options.root = minecraftRootFor(serversFolder, defaultRoot);
    options.defaultRoot = defaultRoot;
    options.vendorHttp = env_.httpClients(HttpClientOptions{kVendorRequestTimeout, env_.extraCaFile});
    options.vendors = env_.vendors;
    options.machine = env_.machine;
    options.processes = env_.processes;
    options.javaPlaces = systemJavaPlaces();
    options.javaPlaces.environment = env_.environment;
    options.timing = env_.minecraftTiming;
    options.readyTimeout = env_.minecraftReadyTimeout;
    // minecraftEvents_ must exist before wireMinecraftForwarding runs, because that method hands
    // it the forwarding object.
    minecraft_ = std::make_unique<MinecraftServers>(std::move(options));
    // Events go through the gate: dropped until a window (or a command's sink) is attached.
    minecraftEvents_ = std::make_shared<StoppedServerRelay>(events_);
    minecraft_->store().SetContext(minecraftEvents_);
}

// Must run after setUpMinecraftServers, since it reads minecraft_ and minecraftEvents_. The parts
// are callbacks for forwarding: whether the proxy is connected, connecting a list of targets,
// disconnecting and clearing forwards, and rolling back a token.
void App::wireMinecraftForwarding() {
    MinecraftForwardingParts parts{
        minecraft_->store(),
        minecraft_->processes(),
        autoForward_,
        [this] { return proxy_->GetStatus().Connected; },
        [this](const std::string& proxyID, bool forceNewToken, std::vector<QuickConnectTarget> targets) {
            // The forward list is emptied before connecting, so the connect's forwards replace any
            // listed before.
            ports_.ClearPorts();
            // A managed server is exposed as the Minecraft game whichever game is selected.
            QuickConnectSubject subject{"minecraft", "Minecraft"};
            // The minecraft game's defaults may rename the subject; a missing or empty name keeps
            // "Minecraft", and the id stays "minecraft".
            if (auto defaults = gameSource_->defaults("minecraft"); defaults && !defaults->name.empty())
                subject.gameName = defaults->name;
            return quickConnect_->connectTargets(proxyID, forceNewToken, true, std::move(targets), subject);
        },
        [this] {
            // A failed disconnect is only logged; the forward list is cleared either way.
            if (auto closed = connection_->disconnect(); !closed) {
                logf("[MINECRAFT] Failed to stop port forwarding: {}", closed.errorText());
            }
            ports_.ClearPorts();
        },
        [this](std::int64_t tokenID) { rollbackQuickConnectToken(*connectionApi_, tokenID); },
        env_.minecraftReadyTimeout,
    };
    minecraftForwarding_ = std::make_unique<MinecraftForwarding>(std::move(parts));
    minecraftEvents_->setForwarding(minecraftForwarding_.get());
}

// Forwarding resumes only for recovered servers that ask for automatic forwarding; cloud-linked
// ones are skipped.
void App::forwardRecoveredMinecraftServers() {
    for (const auto& server : minecraft_->store().GetServers()) {
        if (server.Recovered && server.AutoPortForward && !server.cloudLinked()) {
            minecraftForwarding_->startForwarding(server);
        }
    }
}

std::vector<MinecraftServer> App::GetMinecraftServers() const { return minecraft_->store().GetServers(); }

Result<std::vector<PaperVersion>> App::GetPaperVersions() { return minecraft_->paper().versions(); }

// Voice-chat servers need their forward before the first start, so beforeStart runs inside create
// and leaves its outcome in these captured locals; the outcome is applied once creation returns.
Result<MinecraftServer> App::CreatePaperServer(const CreatePaperServerRequest& request) {
    std::optional<QuickConnectResult> prepared;
    std::string preparedID;
    std::string prepareError;
    auto beforeStart = [&](const MinecraftServer& server) {
        // Only auto-forwarding servers with the voice chat plugin are prepared here; other
        // auto-forwarding servers get forwarding after creation.
        if (!request.AutoPortForward || !minecraftServerHasVoiceChatPlugin(server)) return;
        auto result = minecraftForwarding_->prepare(server);
        if (!result) {
            logf("[MINECRAFT] Failed to prepare voice chat port forwarding for {}: {}", server.ID, result.errorText());
            // The failure is recorded rather than returned, so creation goes on without
            // forwarding.
            prepareError = "PORT_FORWARD_FAILED: " + result.errorText();
            return;
        }
        prepared = *result;
        preparedID = server.ID;
    };
    auto created = minecraft_->creation().create(request, beforeStart);
    if (!created) {
        // A forward prepared for a server whose creation then failed is undone before the error is
        // returned.
        if (prepared) minecraftForwarding_->cleanupPrepared(preparedID, prepared);
        return created.error();
    }
    // The first start clears a record's forwarding state: the outcome of the preparation is recorded after it.
    if (!prepareError.empty()) {
        minecraft_->store().SetPortForwardingStatus(created->ID, false, "", prepareError);
    } else if (prepared) {
        // The status follows whether forwarding is really active after the start, and carries the
        // external address only when it is.
        const bool active = minecraftForwarding_->isActive(created->ID);
        minecraft_->store().SetPortForwardingStatus(created->ID, active, active ? prepared->ExternalAddress : "", "");
    } else if (created->AutoPortForward && !minecraftServerHasVoiceChatPlugin(*created)) {
        minecraftForwarding_->startForwarding(*created);
    }
    // The record is read again so the status just written is returned; if it can no longer be
    // found, the created copy is returned instead.
    return minecraft_->store().GetServer(created->ID).value_or(*created);
}

Status App::StartMinecraftServer(std::string_view id) { return startMinecraftServer(id, true); }

// Passing false for forwardAutomatically starts the server without forwarding; passing true still
// needs the server's own AutoPortForward.
Status App::startMinecraftServer(std::string_view id, bool forwardAutomatically) {
    auto server = minecraft_->store().GetServer(id);
    if (!server) return makeError("server not found");
    if (server->cloudLinked()) return makeError("cloud servers are not available in this version");
    // Running already (or being started): its forwarding, if any, stands.
    if (minecraft_->processes().isRunning(id)) return {};
    forwardAutomatically = forwardAutomatically && server->AutoPortForward;
    std::optional<QuickConnectResult> prepared;
    // Voice-chat servers get their forward before the process starts. When preparation fails, the
    // failure is recorded, the server still starts, and the ordinary startForwarding path is then
    // tried.
    if (forwardAutomatically && minecraftServerHasVoiceChatPlugin(*server)) {
        auto result = minecraftForwarding_->prepare(*server);
        if (result) {
            prepared = *result;
        } else {
            logf("[MINECRAFT] Failed to prepare voice chat port forwarding for {}: {}", id, result.errorText());
            minecraft_->store().SetPortForwardingStatus(id, false, "", "PORT_FORWARD_FAILED: " + result.errorText());
        }
    }
    if (auto started = minecraft_->processes().StartServer(id); !started) {
        // If the process fails to start, the prepared forward is cleaned up and the start error is
        // returned.
        if (prepared) minecraftForwarding_->cleanupPrepared(std::string(id), prepared);
        return started;
    }
    if (prepared) {
        // finishPrepared completes a forward made before the start; all other auto-forwarding
        // servers begin forwarding only now.
        minecraftForwarding_->finishPrepared(std::string(id), *prepared);
    } else if (forwardAutomatically) {
        minecraftForwarding_->startForwarding(*server);
    }
    return {};
}

Status App::StopMinecraftServer(std::string_view id) {
    auto server = minecraft_->store().GetServer(id);
    if (!server) return makeError("server not found");
    if (server->cloudLinked()) return makeError("cloud servers are not available in this version");
    // The forwarding hears of the stop before the process is stopped.
    minecraftForwarding_->serverStopping(id);
    return minecraft_->processes().StopServer(id);
}

Status App::RestartMinecraftServer(std::string_view id) {
    // A failed stop ends the restart. The start goes through StartMinecraftServer, so the server
    // forwards automatically if it asks to.
    if (auto stopped = StopMinecraftServer(id); !stopped) return stopped;
    return StartMinecraftServer(id);
}

Status App::DeleteMinecraftServer(std::string_view id) {
    // The console is forgotten only after the record has been deleted.
    if (auto deleted = minecraft_->store().DeleteServer(id); !deleted) return deleted;
    minecraft_->processes().forgetConsole(id);
    return {};
}

Status App::OpenMinecraftServerDirectory(std::string_view id) { return minecraft_->store().OpenServerDirectory(id); }

std::vector<MinecraftConsoleEntry> App::GetMinecraftServerConsole(std::string_view id) const {
    auto server = minecraft_->store().GetServer(id);
    // A cloud-linked server has no local console and gets an empty list; an unknown id is still
    // passed on to the processes.
    if (server && server->cloudLinked()) return {};
    return minecraft_->processes().GetConsole(id);
}

Status App::SendMinecraftServerCommand(std::string_view id, std::string_view command) {
    return minecraft_->processes().SendCommand(id, command);
}

Result<MinecraftServerSettings> App::GetMinecraftServerSettings(std::string_view id) const {
    return minecraft_->store().GetSettings(id);
}

Result<MinecraftServer> App::UpdateMinecraftServerSettings(std::string_view id,
                                                           const UpdateMinecraftServerSettingsRequest& request) {
    return minecraft_->store().UpdateSettings(id, request);
}

Result<MinecraftMemoryInfo> App::GetMinecraftMemoryInfo() const { return minecraft_->store().GetMemoryInfo(); }

Result<DiskSpaceInfo> App::GetMinecraftDiskSpaceInfo() const { return minecraft_->store().GetDiskSpaceInfo(); }

Result<std::vector<MinecraftWorld>> App::DiscoverMinecraftWorlds() const {
    return discoverMinecraftWorlds(minecraftSavesFolders(env_.environment));
}

Result<bool> App::IsMinecraftClientRunning() const { return isMinecraftClientRunning(*env_.processes); }

Result<bool> App::IsMinecraftClientProcessRunning(int pid) const {
    return isMinecraftClientProcessRunning(*env_.processes, pid);
}

Status App::RetryMinecraftServerPortForward(std::string_view id) { return minecraftForwarding_->retry(id); }

// Brings a server up and makes it reachable. It waits for readiness until readyTimeout passes or
// stop is requested.
Result<MinecraftServer> App::startAndExposeMinecraftServer(std::string_view id, std::chrono::milliseconds readyTimeout,
                                                           std::stop_token stop) {
    auto server = minecraft_->store().GetServer(id);
    if (!server) return makeError("server not found");
    if (server->cloudLinked()) return makeError("cloud servers are not available in this version");
    const bool wasRunning = minecraft_->processes().isRunning(id);
    // A server that is already running with active forwarding is returned as it is, and nothing
    // restarts.
    if (wasRunning && server->PortForwarding && minecraftForwarding_->isActive(id)) return *server;
    // The voice-chat plugin reads the public address when the server starts: forward first, then start.
    std::optional<QuickConnectResult> prepared;
    // Only a server that is not yet running is prepared. Unlike the normal start, a failed
    // preparation here is returned as an error.
    if (!wasRunning && minecraftServerHasVoiceChatPlugin(*server)) {
        auto result = minecraftForwarding_->prepare(*server);
        if (!result) return result.error();
        prepared = *result;
    }
    // undo cleans up a forward prepared by this call before passing the error on.
    auto undo = [&](Error error) -> Error {
        if (prepared) minecraftForwarding_->cleanupPrepared(std::string(id), prepared);
        return error;
    };
    if (!wasRunning) {
        if (auto started = minecraft_->processes().StartServer(id); !started) return undo(started.error());
    }
    // The wait also applies to a server that was already running, so exposure happens only once
    // the server is ready.
    if (auto ready = minecraft_->processes().waitUntilReady(id, readyTimeout, stop); !ready) return undo(ready.error());
    if (prepared) {
        // A prepared forward is already live, so it is only marked active with its external
        // address.
        minecraft_->store().SetPortForwardingStatus(id, true, prepared->ExternalAddress, "");
    } else if (auto exposed = minecraftForwarding_->exposeNow(id); !exposed) {
        return exposed.error();
    }
    return minecraft_->store().GetServer(id).value_or(*server);
}

std::vector<PaperPluginOption> App::GetPaperPluginCatalog() const { return minecraft_->plugins().GetPluginCatalog(); }

Result<std::vector<PaperPluginOption>> App::SearchPaperPlugins(std::string_view query) const {
    return minecraft_->plugins().SearchPlugins(query);
}

Result<MinecraftServer> App::InstallMinecraftPlugin(std::string_view serverId, std::string_view projectId) {
    return minecraft_->plugins().InstallPlugin(serverId, projectId);
}

Result<MinecraftServer> App::RemoveMinecraftPlugin(std::string_view serverId, std::string_view fileName) {
    return minecraft_->plugins().RemovePlugin(serverId, fileName);
}

Result<std::string> App::GetGameServersDirectory() {
    auto folder = tarnwick::GetGameServersDirectory(*storage_, defaultMinecraftRoot(env_.folders.data));
    if (!folder) return folder.error();
    return folder->string();
}

Result<std::string> App::ChooseGameServersDirectory(std::string_view current) {
    auto base = tarnwick::GetGameServersDirectory(*storage_, defaultMinecraftRoot(env_.folders.data));
    if (!base) return base.error();
    FolderPicker picker;
    // With no shell attached, the picker is passed on empty.
    if (Shell* shell = ctx_.load()) {
        picker = [shell](std::string_view title, const std::filesystem::path&)
            -> Result<std::optional<std::filesystem::path>> {
            auto chosen = shell->chooseFolder(std::string(title));
            if (!chosen) return chosen.error();
            // A cancelled dialog gives an empty path, which becomes "no choice" rather than an
            // error.
            if (chosen->empty()) return std::optional<std::filesystem::path>{};
            return std::optional<std::filesystem::path>{std::filesystem::path(*chosen)};
        };
    }
    auto folder = tarnwick::ChooseGameServersDirectory(current, *base, picker);
    if (!folder) return folder.error();
    return folder->string();
}

Result<std::string> App::ApplyGameServersDirectory(std::string_view folder) {
    // Only the Minecraft store is passed; the second store slot is null.
    ServersFolderStores stores{&minecraft_->store(), nullptr, defaultMinecraftRoot(env_.folders.data)};
    auto applied = tarnwick::ApplyGameServersDirectory(*storage_, folder, stores);
    if (!applied) return applied.error();
    // recover runs only once the new folder has been applied successfully.
    minecraft_->recover();
    return applied->string();
}

}  // namespace tarnwick
