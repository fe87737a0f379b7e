/*
 * Manual port forwards kept in ports_, and pushing the validated list to the proxy. Stopping does
 * nothing here, since forwards end only with a disconnect.
 */
#include "app/app.h"
#include "core/log.h"

namespace tarnwick {

Result<ForwardConfig> App::AddPort(std::string_view protocol, int serverPort, int clientPort, std::string_view clientHost,
                                   std::string_view processName) {
    std::string process(processName);
    // With no process name given, the last game status supplies one if a game is running;
    // otherwise the forward is tagged "unknown".
    if (process.empty()) {
        std::shared_lock lock(mu_);
        bool running = lastGameStatus_ && lastGameStatus_->IsRunning && !lastGameStatus_->ProcessName.empty();
        process = running ? lastGameStatus_->ProcessName : "unknown";
    }
    return ports_.AddPort(protocol, serverPort, clientPort, clientHost, process);
}

Status App::RemovePort(std::string_view id) { return ports_.RemovePort(id); }

std::vector<ForwardConfig> App::GetPorts() { return ports_.GetPorts(); }

void App::ClearPorts() { ports_.ClearPorts(); }

Status App::StartPortForwarding() {
    auto ports = ports_.GetValidatedPorts();
    if (!ports) return wrapError("invalid port forwarding configuration", ports.error());
    // A list that passes validation but is empty is still refused.
    if (ports->empty()) return makeError("no ports configured");
    return proxy_->SendPortConfig(*ports);
}

// Ports are withdrawn only by disconnecting.
Status App::StopPortForwarding() { return {}; }

}  // namespace tarnwick
