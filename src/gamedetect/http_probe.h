#pragma once
// Recognises a web server (a map or panel beside a game server) by the start of its answer to a plain GET.

#include <chrono>
#include <string>

namespace tarnwick {

bool isHttpServer(const std::string& host, int port, std::chrono::milliseconds timeout);

}  // namespace tarnwick
