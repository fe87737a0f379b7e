#pragma once
// Timings, limits and trust of a relay tunnel. Tests shrink the timings; the defaults are the product's.

#include <chrono>
#include <cstddef>
#include <string>

namespace tarnwick {

struct TunnelTiming {
    std::chrono::milliseconds dialTimeout{10000};        // TCP connect and TLS handshake
    std::chrono::milliseconds handshakeTimeout{10000};   // token, answer and client information
    std::chrono::milliseconds ackTimeout{10000};         // every forward acknowledged
    std::chrono::milliseconds heartbeatInterval{5000};
    std::chrono::milliseconds heartbeatTimeout{15000};   // relay silent after heartbeats began
    std::chrono::milliseconds writeTimeout{5000};        // one write on the tunnel
    std::chrono::milliseconds localConnectTimeout{5000};
    std::chrono::milliseconds localStallTimeout{5000};   // one write to a local connection
    std::size_t localQueueLimit = 4u << 20;              // bytes waiting for one local receiver
    // Frames waiting for the tunnel before local readers pause: enough to keep the tunnel busy, and a game packet
    // queued behind bulk transfers waits well under a millisecond on a fast link.
    std::size_t tunnelQueueLimit = 256u << 10;
    // UDP sources of one public port carried at once, each with a local socket of its own (a game's players).
    std::size_t udpFlowsPerForward = 256;
};

// How the relay's certificate is checked: the system store, an extra CA bundle, or the certificate's SHA-256
// digest as the relay catalogue publishes it. The relay's address is always checked against the certificate.
struct RelayTrust {
    std::string caFile;
    std::string certificateSha256;  // hex, optional
};

}  // namespace tarnwick
