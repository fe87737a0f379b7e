#pragma once
// tarnwick quick-connect [--game ID] [--relay ID|random] [--new-token]
// Exposes the named game (or the first one found running) as quick connect does, prints the result as one JSON
// line (without the token value), keeps the tunnel with its re-establishment until SIGINT or SIGTERM, and then
// disconnects. Errors go to standard error as "tarnwick quick-connect: TEXT" with exit code 1.

#include <string>

namespace tarnwick::cli {

struct QuickConnectCommandOptions {
    std::string game;
    std::string relay = "random";
    bool newToken = false;
};

int runQuickConnect(const QuickConnectCommandOptions& options);

}  // namespace tarnwick::cli
