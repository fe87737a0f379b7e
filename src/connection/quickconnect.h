#pragma once
// Quick connect: what to expose, which relay, which token, then connect, forward and remember the session. A token
// made by a call that then fails is given back. Calls run one at a time, whoever makes them (the interface, the
// tray, the reconnection series), so that no two calls make two tokens or mix their forwards.

#include "connection/connection_api.h"
#include "connection/connection_service.h"
#include "connection/connection_timing.h"
#include "connection/forwarding.h"
#include "connection/game_source.h"
#include "connection/relay_pings.h"
#include "connection/quickconnect_targets.h"
#include "core/event_gate.h"
#include "core/storage/state.h"
#include "platform/tray_indicator.h"
#include "tunnel/port_manager.h"

#include <mutex>
#include <string>
#include <vector>

namespace tarnwick {

struct QuickConnectParts {
    ConnectionApi& api;
    const GameSource& games;
    ConnectionService& connection;
    Forwarding& forwarding;
    PortManager& ports;
    StateManager& state;  // where the session is kept
    TrayIndicator& tray;
    EventGate& events;
    ConnectionTiming timing;
    RttProbe probe;
    UniformRandom random;
};

class QuickConnect {
public:
    explicit QuickConnect(QuickConnectParts parts) : parts_(std::move(parts)) {}

    // Exposes the selected game (or the custom profile standing for it). With `allowRetry`, a relay that goes
    // offline while connecting is replaced once by the best other one.
    Result<QuickConnectResult> connectSelectedGame(const std::string& proxyID, bool forceNewToken, bool allowRetry);
    // Exposes the given local endpoints of `subject`'s game, each on a public port of one token.
    Result<QuickConnectResult> connectTargets(const std::string& proxyID, bool forceNewToken, bool allowRetry,
                                              std::vector<QuickConnectTarget> targets, QuickConnectSubject subject);
    // Every online relay measured, for the interface's relay list.
    Result<std::vector<QuickConnectProxyPing>> relayPings();

private:
    Result<QuickConnectResult> exposeSelectedGame(const std::string& proxyID, bool forceNewToken, bool allowRetry);
    Result<QuickConnectResult> exposeManagedServer(const std::string& proxyID, bool forceNewToken, bool allowRetry,
                                                   ManagedServerExposure managed, const QuickConnectSubject& subject);
    // Connects and forwards; the caller tells the interface once its own steps are done too.
    Result<QuickConnectResult> expose(const std::string& proxyID, bool forceNewToken, bool allowRetry,
                                      std::vector<QuickConnectTarget> targets, bool single,
                                      const QuickConnectSubject& subject);
    // The selected game's id and the name the game list shows for it.
    QuickConnectSubject selectedSubject(const std::string& gameID, const GameSelection& selection) const;
    void configureExternalVoiceChat(const GameStatusEvent& status, QuickConnectResult& result);
    void announce(const QuickConnectResult& result);

    QuickConnectParts parts_;
    std::timed_mutex serial_;
};

}  // namespace tarnwick
