#pragma once
// Whether a local TCP port is free for a game server to listen on.

#include "core/result.h"

#include <cstdint>

namespace tarnwick {

// Listens on 127.0.0.1:<port> over TCP and closes at once; the listen's error when the port is taken.
Status tryListenOnLoopback(std::uint16_t port);

}  // namespace tarnwick
