/*
 * Starts and polls the service's port probe jobs for the stored session. When the stored record
 * has no session id, the id is resolved first.
 */
#include "connection/port_probe.h"

#include "connection/stored_session.h"
#include "core/log.h"

namespace tarnwick {

Result<PortProbeJob> PortProbes::start(const std::string& probeType) {
    auto session = state_.LoadSession();
    if (!session) return makeError("no active session");
    std::string type = probeType;
    // The query-port probes need a managed server that forwards its query port; without one the game port is
    // probed instead.
    if (type == "rust-a2s") type = "rust-game";
    if (type == "valheim-a2s") type = "valheim-game";
    if (session->SessionID.empty()) {
        auto resolved = resolveStoredSessionID(api_, state_, *session);
        if (!resolved) return wrapError("failed to resolve active session", resolved.error());
        session = *resolved;
    }
    // An id that is still empty after resolution means the service has not registered the session
    // yet, hence the hint to retry.
    if (session->SessionID.empty()) return makeError("active session is not registered yet; try again in a few seconds");
    auto job = api_.startPortProbe(session->SessionID, type);
    if (job) logf("[APP] Port probe {} started for session {} ({})", job->ProbeID, session->SessionID, type);
    return job;
}

Result<PortProbeJob> PortProbes::get(const std::string& probeID) {
    // An empty id is refused here rather than sent to the service.
    if (probeID.empty()) return makeError("probe ID is required");
    return api_.portProbe(probeID);
}

}  // namespace tarnwick
