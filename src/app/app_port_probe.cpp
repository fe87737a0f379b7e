// Checking from outside that the public address reaches the game: a probe job at the service for the stored
// session.

#include "api/port_probe_api.h"
#include "app/app.h"
#include "core/log.h"

namespace tarnwick {

Result<PortProbeJob> App::StartPortProbe(const std::string& probeType) {
    auto session = state_->LoadSession();
    if (!session) return makeError("no active session");
    std::string type = probeType;
    // The query-port probes need a managed server that forwards its query port; without one the game port is
    // probed instead.
    if (type == "rust-a2s") type = "rust-game";
    if (type == "valheim-a2s") type = "valheim-game";
    if (session->SessionID.empty()) {
        auto resolved = resolveStoredSessionID(*session);
        if (!resolved) return wrapError("failed to resolve active session", resolved.error());
        session = *resolved;
    }
    if (session->SessionID.empty()) return makeError("active session is not registered yet; try again in a few seconds");
    auto token = accessToken();
    if (!token) return token.error();
    auto job = startPortProbe(*auth_, *token, env_.region->CurrentConfig()->PortProbePath, session->SessionID, type);
    if (job) logf("[APP] Port probe {} started for session {} ({})", job->ProbeID, session->SessionID, type);
    return job;
}

Result<PortProbeJob> App::GetPortProbe(const std::string& probeID) {
    if (probeID.empty()) return makeError("probe ID is required");
    auto token = accessToken();
    if (!token) return token.error();
    return getPortProbe(*auth_, *token, probeID);
}

}  // namespace tarnwick
