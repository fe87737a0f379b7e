/*
 * Read-only view of game detection for the connection code. It serves the selection snapshot,
 * custom profiles and game defaults by looking them up through references to stores owned
 * elsewhere. runningManagedServer is answered by the injected callback.
 */
#pragma once
// Game detection as the connection reads it.

#include "connection/game_source.h"
#include "gamedetect/custom_profile_store.h"
#include "gamedetect/game_selection.h"
#include "gamedetect/game_service.h"

namespace tarnwick {

class AppGameSource final : public GameSource {
public:
    using ManagedServers = std::function<std::optional<ManagedServerExposure>(std::string_view gameID)>;

    // The object holds only references, so the selection, the profile store and the detection
    // service must outlive it.
    AppGameSource(const SelectedGame& selection, const CustomProfileStore& profiles, const GameDetectionService& games,
                  ManagedServers managedServers)
        : selection_(selection), profiles_(profiles), games_(games), managedServers_(std::move(managedServers)) {}

    GameSelection selection() const override { return selection_.snapshot(); }
    std::optional<CustomForwardProfile> customProfile(std::string_view id) const override {
        return profiles_.GetForGame(id);
    }
    std::optional<GameDefaults> defaults(std::string_view id) const override;
    std::optional<ManagedServerExposure> runningManagedServer(std::string_view id) const override {
        // With an empty callback, no managed server is reported for any game.
        return managedServers_ ? managedServers_(id) : std::nullopt;
    }
    Result<bool> configureExternalVoiceChat(const std::string& folder,
                                            const QuickConnectAddress& address) const override;

private:
    const SelectedGame& selection_;
    const CustomProfileStore& profiles_;
    const GameDetectionService& games_;
    ManagedServers managedServers_;
};

}  // namespace tarnwick
