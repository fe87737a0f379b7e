/*
 * Game detection and selection for App. setUpGameDetection builds the detection service and the
 * profile store, and it must run first, because the other methods dereference games_ and
 * profiles_. Detection goes through detectGameEvent, where an enabled manual custom profile
 * supplies the event without any detection. Results pass through reportGameStatus, which emits the
 * event and updates the tray only when selection_ accepts it. The monitor uses the same detect and
 * report paths for the selected game on each interval.
 */
#include "app/app.h"

#include "core/log.h"
#include "gamedetect/custom_profile_store.h"
#include "gamedetect/default_games.h"
#include "gamedetect/game_monitor.h"
#include "gamedetect/game_service.h"
#include "gamedetect/game_stop_handling.h"
#include "platform/platform_factory.h"

#include <set>

namespace tarnwick {

void App::setUpGameDetection() {
    GameServiceOptions options;
    // When processes and the prober are set in env_, they replace the system implementations.
    options.processes = env_.processes ? env_.processes : makeSystemProcessSource();
    options.prober = env_.endpointProber ? env_.endpointProber : std::make_shared<NetworkEndpointProber>();
    games_ = std::make_unique<GameDetectionService>(std::move(options));
    profiles_ = std::make_unique<CustomProfileStore>(
        CustomProfileStoreOptions{env_.folders.config / "custom_forward_profiles.json", builtInGameIDs(), nullptr});
    // Games for the profiles already in the store are added once at setup; later changes go
    // through registerCustomProfile.
    for (auto& game : automaticProfileGames(*profiles_)) games_->AddGame(std::move(game));
}

GameStatusEvent App::detectGameEvent(std::string id) {
    // An empty id means minecraft here, and also in DetectGame and SetSelectedGame.
    if (id.empty()) id = "minecraft";
    // A manual profile is turned into an event from its stored settings and is never probed.
    // Disabled profiles and autoDetect profiles fall through to detection.
    if (auto profile = profiles_->GetForGame(id); profile && profile->Enabled && profile->Mode == "manual") {
        return customManualProfileToStatusEvent(*profile);
    }
    auto status = games_->DetectGame(id);
    // A detection error is logged but is still converted into an event and returned.
    if (!status.Error.empty()) logf("[APP] Detection of {} failed: {}", id, status.Error);
    return gameStatusToEvent(status);
}

GameStatusEvent App::DetectGame(std::string_view id) {
    logf("[APP] DetectGame called: {}", id);
    return detectGameEvent(id.empty() ? "minecraft" : std::string(id));
}

bool App::gameIDExists(std::string_view id) const {
    if (games_->GetGame(id)) return true;
    auto profile = profiles_->GetForGame(id);
    // An id counts as known when detection has the game or when an enabled custom profile is found
    // for it.
    return profile && profile->Enabled;
}

void App::reportGameStatus(const GameStatusEvent& event) {
    // A status of a game no longer selected would show (and expose) the wrong game.
    if (!selection_.report(event)) return;
    events_.emitEvent("game:status", encodeRecord(event));
    tray_.SetGameStatus(event.IsRunning, event.GameName, event.DetectedPort);
}

std::string App::SetSelectedGame(std::string_view requested) {
    std::string id = requested.empty() ? "minecraft" : std::string(requested);
    // Unknown ids, including ids of disabled profiles, fall back to minecraft, and the id actually
    // selected is returned.
    if (!gameIDExists(id)) {
        logf("[APP] SetSelectedGame: unknown game {}, fallback to minecraft", id);
        id = "minecraft";
    }
    // The game is selected before it is detected and reported, so that reportGameStatus, which
    // checks the selection, accepts this game's event.
    selection_.select(id);
    auto event = detectGameEvent(id);
    reportGameStatus(event);
    logf("[APP] Selected game changed to: {} (running={}, port={})", id, event.IsRunning, event.DetectedPort);
    return id;
}

std::string App::GetSelectedGame() const { return selection_.id(); }

// Before any status has been reported, this returns a default-constructed event.
GameStatusEvent App::GetGameStatus() const { return selection_.lastStatus().value_or(GameStatusEvent{}); }

std::vector<GameOption> App::GetGames() const {
    auto profiles = profiles_->List();
    // Profiles that use a reserved id are left out of the list passed on.
    std::erase_if(profiles, [this](const CustomForwardProfile& p) { return profiles_->isReservedID(p.ID); });
    auto config = env_.region->CurrentConfig();
    return buildGameOptions(games_->database(), profiles,
                            [&config](std::string_view url) { return config->ResolveWebURL(url); });
}

void App::startGameMonitoring() {
    std::lock_guard lock(gameMonitorMu_);
    // A second start while a monitor exists does nothing. Because stop leaves gameMonitor_ set, a
    // start after stopGameMonitoring does not create a new monitor either.
    if (gameMonitor_) return;
    GameMonitorOptions options;
    options.interval = env_.gameMonitorInterval;
    options.selectedGame = [this] { return selection_.id(); };
    options.detect = [this](const std::string& id) { return detectGameEvent(id); };
    options.report = [this](const GameStatusEvent& event) { reportGameStatus(event); };
    // relayLink_ is dereferenced when the selected game stops, so it must be set by then.
    options.selectedGameStopped = [this](const GameStatusEvent&) { handleSelectedGameStopped(*relayLink_); };
    gameMonitor_ = std::make_unique<GameMonitor>(std::move(options));
    gameMonitor_->start();
}

void App::stopGameMonitoring() {
    std::lock_guard lock(gameMonitorMu_);
    if (gameMonitor_) gameMonitor_->stop();
}

}  // namespace tarnwick
