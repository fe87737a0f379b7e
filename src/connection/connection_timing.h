#pragma once
// The waits of connection orchestration, quick connect and automatic reconnection; tests shorten them.

#include "connection/relay_choice.h"

#include <chrono>

namespace tarnwick {

struct ConnectionTiming {
    using ms = std::chrono::milliseconds;
    // Re-establishing a tunnel that dropped: 1, 2, 4, ... seconds, at most 30.
    ms reestablishFirstDelay{1000};
    ms reestablishMaxDelay{30000};
    // Latency monitor: a measurement at once, a report after 15 s, then one every 300 s.
    ms pingFirstReport{15000};
    ms pingInterval{300000};
    ms pingTimeout{2000};
    // Automatic reconnection after the game stopped.
    ms reconnectDeadline{300000};
    ms reconnectCheck{5000};
    ms reconnectSettle{2000};
    ms additionalPortsWait{20000};
    ms additionalPortsPoll{1000};
    ms reconnectRetryPause{2000};
    int reconnectAttempts = 5;
    // One quick connect at a time; a second caller waits this long for the first.
    ms quickConnectQueueWait{120000};
    QuickConnectProbeConfig probe;
};

}  // namespace tarnwick
