#include "app/app.h"
#include "app/app_relay_link.h"
#include "core/log.h"
#include "gamedetect/default_games.h"
#include "platform/linux/procfs_process_source.h"

#include <set>

namespace tarnwick {

void App::setUpGameDetection() {
    GameServiceOptions options;
    options.processes = env_.processes ? env_.processes : std::make_shared<ProcfsProcessSource>();
    options.prober = env_.endpointProber ? env_.endpointProber : std::make_shared<NetworkEndpointProber>();
    games_ = std::make_unique<GameDetectionService>(std::move(options));
    profiles_ = std::make_unique<CustomProfileStore>(
        CustomProfileStoreOptions{env_.folders.config / "custom_forward_profiles.json", builtInGameIDs(), nullptr});
    relayLink_ = std::make_unique<AppRelayLink>(*this);
    for (auto& game : automaticProfileGames(*profiles_)) games_->AddGame(std::move(game));
}

std::optional<CustomForwardProfile> App::usableProfile(std::string_view id) const {
    if (profiles_->isReservedID(id)) return std::nullopt;
    return profiles_->Get(id);
}

GameStatusEvent App::detectGameEvent(std::string id) {
    if (id.empty()) id = "minecraft";
    if (auto profile = usableProfile(id); profile && profile->Enabled && profile->Mode == "manual") {
        return customManualProfileToStatusEvent(*profile);
    }
    auto status = games_->DetectGame(id);
    if (!status.Error.empty()) logf("[APP] Detection of {} failed: {}", id, status.Error);
    return gameStatusToEvent(status);
}

GameStatusEvent App::DetectGame(std::string_view id) {
    logf("[APP] DetectGame called: {}", id);
    return detectGameEvent(id.empty() ? "minecraft" : std::string(id));
}

GameStatusEvent App::DetectMinecraft() {
    logf("[APP] DetectMinecraft called");
    return gameStatusToEvent(games_->DetectMinecraft());
}

bool App::gameIDExists(std::string_view id) const {
    if (games_->GetGame(id)) return true;
    auto profile = usableProfile(id);
    return profile && profile->Enabled;
}

void App::reportGameStatus(const GameStatusEvent& event) {
    {
        std::unique_lock lock(mu_);
        lastGameStatus_ = event;
        if (event.IsRunning && !event.AdditionalPorts.empty()) {
            lastAdditionalPortCount_ = static_cast<int>(event.AdditionalPorts.size());
        }
    }
    emit("game:status", toJson(event));
    trayGameStatus(event);
}

std::string App::SetSelectedGame(std::string_view requested) {
    std::string id = requested.empty() ? "minecraft" : std::string(requested);
    if (!gameIDExists(id)) {
        logf("[APP] SetSelectedGame: unknown game {}, fallback to minecraft", id);
        id = "minecraft";
    }
    {
        std::unique_lock lock(mu_);
        selectedGameID_ = id;
    }
    auto event = detectGameEvent(id);
    reportGameStatus(event);
    logf("[APP] Selected game changed to: {} (running={}, port={})", id, event.IsRunning, event.DetectedPort);
    return id;
}

std::string App::GetSelectedGame() const {
    std::shared_lock lock(mu_);
    return selectedGameID_.empty() ? "minecraft" : selectedGameID_;
}

GameStatusEvent App::GetGameStatus() const {
    std::shared_lock lock(mu_);
    return lastGameStatus_.value_or(GameStatusEvent{});
}

std::vector<GameOption> App::GetGames() const {
    auto profiles = profiles_->List();
    std::erase_if(profiles, [this](const CustomForwardProfile& p) { return profiles_->isReservedID(p.ID); });
    auto config = env_.region->CurrentConfig();
    return buildGameOptions(games_->database(), profiles,
                            [&config](std::string_view url) { return config->ResolveWebURL(url); });
}

GameSelection App::gameSelection() const {
    std::shared_lock lock(mu_);
    return GameSelection{selectedGameID_.empty() ? "minecraft" : selectedGameID_, lastGameStatus_,
                         lastAdditionalPortCount_};
}

std::optional<CustomForwardProfile> App::customProfile(std::string_view id) const { return usableProfile(id); }

GameHandle App::gameDefinition(std::string_view id) const { return games_->GetGame(id); }

void App::startGameMonitoring() {
    std::lock_guard lock(gameMonitorMu_);
    if (gameMonitor_) return;
    GameMonitorOptions options;
    options.interval = env_.gameMonitorInterval;
    options.selectedGame = [this] { return GetSelectedGame(); };
    options.detect = [this](const std::string& id) { return detectGameEvent(id); };
    options.report = [this](const GameStatusEvent& event) { reportGameStatus(event); };
    options.selectedGameStopped = [this](const GameStatusEvent&) { handleSelectedGameStopped(*relayLink_); };
    gameMonitor_ = std::make_unique<GameMonitor>(std::move(options));
    gameMonitor_->start();
}

void App::stopGameMonitoring() {
    std::lock_guard lock(gameMonitorMu_);
    if (gameMonitor_) gameMonitor_->stop();
}

}  // namespace tarnwick
