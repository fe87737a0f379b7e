#pragma once
// tarnwick quick-connect [--game ID] [--relay ID|random] [--new-token]
// Exposes the named game (or the first one found running) as quick connect does, prints the result as one JSON
// line (without the token value), keeps the tunnel with its re-establishment until SIGINT or SIGTERM, and then
// disconnects. Errors go to standard error as "tarnwick quick-connect: TEXT" with exit code 1.

#include "core/result.h"

#include <string>

namespace tarnwick {
class App;
}

namespace tarnwick::cli {

// The named game (refused when the games list does not know it), or the first game of the list that runs now.
Result<std::string> chooseQuickConnectGame(App& app, const std::string& requested);

// The client's start with `--quick-connect GAME`: selects and exposes the game once the client runs, and prints
// the result line as `tarnwick quick-connect` does, or "tarnwick: quick connect: TEXT" on standard error.
void quickConnectAtStart(App& app, const std::string& game);

struct QuickConnectCommandOptions {
    std::string game;
    std::string relay = "random";
    bool newToken = false;
};

int runQuickConnect(const QuickConnectCommandOptions& options);

}  // namespace tarnwick::cli
