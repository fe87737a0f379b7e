/*
 * Forwards both probes to the free functions that open real connections.
 */
#include "gamedetect/endpoint_prober.h"

#include "gamedetect/http_probe.h"
#include "gamedetect/minecraft_status.h"

namespace tarnwick {

bool NetworkEndpointProber::isHttpServer(const std::string& host, int port, std::chrono::milliseconds timeout) {
    // Qualified with the namespace because unqualified lookup would find this member and call
    // itself.
    return tarnwick::isHttpServer(host, port, timeout);
}

Status NetworkEndpointProber::probeMinecraftJavaStatus(const std::string& host, int port,
                                                       std::chrono::milliseconds timeout) {
    return tarnwick::probeMinecraftJavaStatus(host, port, timeout);
}

}  // namespace tarnwick
