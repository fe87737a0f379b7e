#pragma once
// tarnwick server ...: the local game servers from a terminal, for a machine without a desktop.
//
//   tarnwick server list                                  JSON array of the server records
//   tarnwick server versions minecraft                    JSON array of the Paper versions offered
//   tarnwick server create minecraft --name NAME --version VERSION [--memory MB] [--port PORT] [--world DIR]
//   tarnwick server start ID [--expose]                   returns once ready; --expose also exposes it
//   tarnwick server stop ID | restart ID | delete ID
//   tarnwick server console ID [--follow]                 console lines; --follow until Ctrl+C
//   tarnwick server command ID TEXT...
//   tarnwick server plugins search ID QUERY | install ID PROJECT | remove ID PROJECT
//
// Long commands print progress on standard error as "STAGE PERCENT MESSAGE" lines; results go to standard output
// as one JSON line; a failure exits 1 with "tarnwick server: ERROR", ERROR keeping its upper-case code.
// When a client already runs for this user, the command is run by it (over the single-instance socket), so its
// window and tray follow; otherwise here, and a server it starts keeps running for the next client to recover.

#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace tarnwick {
class App;
class InstanceReply;
struct InstanceCommand;
}  // namespace tarnwick

namespace tarnwick::cli {

struct ServerCommandOptions {
    std::string action;  // list, versions, create, start, stop, restart, delete, console, command, plugins
    std::string game;    // versions and create: "minecraft"
    std::string id;
    // create
    std::string name;
    std::string version;
    int memoryMB = 0;  // 0: the recommended size for this machine
    int port = 25565;
    std::string world;
    // start, console
    bool expose = false;
    bool follow = false;
    // command
    std::vector<std::string> words;
    // plugins
    std::string pluginAction;  // search, install, remove
    std::string pluginArgument;
};

// Adds "server" and its subcommands to `cli`, filling `options`; the returned subcommand says whether it was used.
CLI::App* addServerCommand(CLI::App& cli, ServerCommandOptions& options);

int runServerCommand(const ServerCommandOptions& options);

// The running client's side: runs the "server" command a later `tarnwick server` sent and replies its lines.
void serveServerCommand(App& app, const InstanceCommand& command, InstanceReply& reply);

}  // namespace tarnwick::cli
