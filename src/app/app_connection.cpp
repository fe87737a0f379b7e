// The tunnel, quick connect, automatic reconnection and port probes, as the interface calls them.

#include "app/app.h"

#include "connection/connection_service.h"
#include "connection/connection_settings.h"
#include "connection/port_probe.h"
#include "connection/quickconnect.h"
#include "connection/reconnect_series.h"

namespace tarnwick {

// Each method here forwards to one component held by App; nothing is checked or logged at this
// level.
Status App::DisconnectFromProxy() { return connection_->disconnect(); }

ConnectionStatus App::GetConnectionStatus() const { return connection_->status(); }

Result<QuickConnectResult> App::QuickConnectMinecraftWithOptions(const QuickConnectOptions& options) {
    // The third argument is always true here, and only ProxyID and ForceNewToken are taken from
    // options.
    return quickConnect_->connectSelectedGame(options.ProxyID, options.ForceNewToken, true);
}

Result<std::vector<QuickConnectProxyPing>> App::GetQuickConnectProxyPings() { return quickConnect_->relayPings(); }

Status App::CancelAutoReconnect() { return reconnect_->cancel(); }

// Settings are read from and written to storage_ on each call, and App keeps no copy of them.
Result<UpdateSettings> App::GetConnectionSettings() { return loadConnectionSettings(*storage_); }

Status App::SaveConnectionSettings(const UpdateSettings& settings) { return saveConnectionSettings(*storage_, settings); }

Result<PortProbeJob> App::StartPortProbe(const std::string& probeType) { return portProbes_->start(probeType); }

Result<PortProbeJob> App::GetPortProbe(const std::string& probeID) { return portProbes_->get(probeID); }

}  // namespace tarnwick
