/*
 * Adds forwards to the port manager, each named by a process, and hands the whole validated set to
 * the tunnel for the relay.
 */
#include "connection/forwarding.h"

namespace tarnwick {

Result<ForwardConfig> Forwarding::add(std::string_view protocol, int serverPort, int clientPort,
                                      std::string_view clientHost, std::string_view processName) {
    std::string process(processName);
    // The name is chosen in this order: the given name, then the last status's process if it
    // reports running with a non-empty name, else "unknown".
    if (process.empty()) {
        auto status = games_.selection().lastStatus;
        bool running = status && status->IsRunning && !status->ProcessName.empty();
        process = running ? status->ProcessName : "unknown";
    }
    return ports_.AddPort(protocol, serverPort, clientPort, clientHost, process);
}

Status Forwarding::announce() {
    // A validation failure and an empty set both stop before anything reaches the relay.
    auto ports = ports_.GetValidatedPorts();
    if (!ports) return wrapError("invalid port forwarding configuration", ports.error());
    if (ports->empty()) return makeError("no ports configured");
    return proxy_.SendPortConfig(*ports);
}

}  // namespace tarnwick
