#pragma once
// A plain TCP connect to a numeric address, closed at once: the reachability test of the internet check.

#include "core/result.h"

#include <chrono>
#include <cstdint>
#include <stop_token>
#include <string>

namespace tarnwick {

// Connects to `host` (an IPv4 or IPv6 literal, without brackets) within `timeout`; a stop request ends the wait
// at once with the error "cancelled".
Status tcpConnect(const std::string& host, std::uint16_t port, std::chrono::milliseconds timeout,
                  std::stop_token stop = {});

}  // namespace tarnwick
