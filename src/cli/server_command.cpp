#include "cli/server_command.h"

#include "app/app_process.h"
#include "cli/wait_for_signal.h"
#include "core/environment.h"
#include "core/events.h"
#include "core/log.h"
#include "gameservers/minecraft/minecraft_servers.h"
#include "platform/folders.h"
#include "platform/platform_factory.h"

#include <CLI/CLI.hpp>

#include <cmath>
#include <iostream>
#include <mutex>

namespace tarnwick::cli {

namespace {

// How long `start` waits for a server to accept players: a first start generates the world.
constexpr std::chrono::minutes kReadyTimeout{10};

int fail(const std::string& message) {
    log::flush();  // the error is the last line
    std::cerr << "tarnwick server: " << message << std::endl;
    return 1;
}

void printJson(const OrderedJson& value) {
    log::flush();
    std::cout << value.dump() << std::endl;
}

// Turns the servers' events into what a terminal shows: "STAGE PERCENT MESSAGE" progress lines on standard error,
// and the console lines of one server on standard output while a console is followed.
class TerminalEvents final : public EventSink {
public:
    void followConsole(std::string id) {
        std::lock_guard lock(mu_);
        consoleOf_ = std::move(id);
    }

    void emitEvent(std::string_view name, const Json& payload) override {
        if (name == "minecraft-server:progress" || name == "minecraft-plugin:progress") {
            std::string stage = payload.value("stage", std::string());
            if (stage.empty()) stage = name == "minecraft-plugin:progress" ? "installing_plugin" : "progress";
            std::string message = payload.value("message", payload.value("name", std::string()));
            progress(stage, payload.value("progress", 0.0), message);
        } else if (name == "minecraft-server:status") {
            std::string stage = payload.value("stage", std::string());
            if (!stage.empty() && stage != "stopped") progress(stage, payload.value("progress", 0.0), stage);
        } else if (name == "minecraft-server:log") {
            std::lock_guard lock(mu_);
            if (!consoleOf_.empty() && payload.value("serverId", std::string()) == consoleOf_) {
                std::cout << payload.at("entry").value("line", std::string()) << std::endl;
            }
        }
    }

private:
    // One line per change of stage or whole percent, so a download does not flood the terminal.
    void progress(const std::string& stage, double fraction, const std::string& message) {
        int percent = static_cast<int>(std::lround(std::clamp(fraction, 0.0, 1.0) * 100));
        std::lock_guard lock(mu_);
        if (stage == lastStage_ && percent == lastPercent_) return;
        lastStage_ = stage;
        lastPercent_ = percent;
        log::flush();
        std::cerr << stage << ' ' << percent << ' ' << message << std::endl;
    }

    std::mutex mu_;
    std::string lastStage_;
    int lastPercent_ = -1;
    std::string consoleOf_;
};

Status requireMinecraft(const std::string& game) {
    if (game != "minecraft") return errorf("unknown game \"{}\" (this command knows: minecraft)", game);
    return {};
}

int create(App& app, const ServerCommandOptions& options) {
    if (auto known = requireMinecraft(options.game); !known) return fail(known.errorText());
    CreatePaperServerRequest request;
    request.Name = options.name;
    request.MinecraftVersion = options.version;
    request.Port = options.port;
    request.MemoryMB = options.memoryMB;
    if (request.MemoryMB == 0) {
        auto memory = app.GetMinecraftMemoryInfo();
        if (!memory) return fail(memory.errorText());
        request.MemoryMB = memory->RecommendedMB;
    }
    request.WorldMode = options.world.empty() ? "new" : "import";
    request.WorldPath = options.world;
    auto created = app.CreatePaperServer(request);
    if (!created) return fail(created.errorText());
    printJson(encodeRecord(*created));
    return 0;
}

int start(App& app, const ServerCommandOptions& options) {
    if (!options.expose) {
        // The command ends once the server is ready: exposing it is --expose's job, not a background attempt's.
        if (auto started = app.startMinecraftServer(options.id, false); !started) return fail(started.errorText());
        if (auto ready = app.minecraft().processes().waitUntilReady(options.id, kReadyTimeout); !ready) {
            return fail(ready.errorText());
        }
        printJson(encodeRecord(app.minecraft().store().GetServer(options.id).value_or(MinecraftServer{})));
        return 0;
    }
    if (!app.state().LoadAuth()) return fail("not authenticated (sign in with tarnwick login)");
    auto exposed = app.startAndExposeMinecraftServer(options.id, kReadyTimeout);
    if (!exposed) return fail(exposed.errorText());
    printJson(encodeRecord(*exposed));
    // The address lives as long as the tunnel: keep it until the user ends the command. The server keeps running.
    waitForTerminationSignal({});
    logf("[MAIN] Disconnecting");
    (void)app.DisconnectFromProxy();
    return 0;
}

int console(App& app, TerminalEvents& events, const ServerCommandOptions& options) {
    if (!app.minecraft().store().GetServer(options.id)) return fail("server not found");
    if (options.follow) events.followConsole(options.id);
    log::flush();
    for (const auto& entry : app.GetMinecraftServerConsole(options.id)) std::cout << entry.Line << '\n';
    std::cout << std::flush;
    if (options.follow) waitForTerminationSignal({});
    return 0;
}

int plugins(App& app, const ServerCommandOptions& options) {
    const std::string& argument = options.pluginArgument;
    if (options.pluginAction == "search") {
        auto found = app.SearchPaperPlugins(argument);
        if (!found) return fail(found.errorText());
        printJson(encodeRecordList(*found));
        return 0;
    }
    if (options.pluginAction == "remove") {
        // Named by its project, as installed; a file name of the plugins folder is taken as it is.
        auto server = app.minecraft().store().GetServer(options.id);
        if (!server) return fail("server not found");
        std::string fileName = argument;
        for (const auto& plugin : server->InstalledPlugins) {
            if (plugin.ProjectID == argument) fileName = plugin.FileName;
        }
        auto removed = app.RemoveMinecraftPlugin(options.id, fileName);
        if (!removed) return fail(removed.errorText());
        printJson(encodeRecord(*removed));
        return 0;
    }
    auto changed = app.InstallMinecraftPlugin(options.id, argument);
    if (!changed) return fail(changed.errorText());
    printJson(encodeRecord(*changed));
    return 0;
}

int dispatch(App& app, TerminalEvents& events, const ServerCommandOptions& options) {
    const std::string& action = options.action;
    if (action == "list") {
        printJson(encodeRecordList(app.GetMinecraftServers()));
        return 0;
    }
    if (action == "versions") {
        if (auto known = requireMinecraft(options.game); !known) return fail(known.errorText());
        auto versions = app.GetPaperVersions();
        if (!versions) return fail(versions.errorText());
        printJson(encodeRecordList(*versions));
        return 0;
    }
    if (action == "create") return create(app, options);
    if (action == "start") return start(app, options);
    if (action == "console") return console(app, events, options);
    if (action == "plugins") return plugins(app, options);
    if (action == "command") {
        std::string text;
        for (const auto& word : options.words) text += (text.empty() ? "" : " ") + word;
        if (auto sent = app.SendMinecraftServerCommand(options.id, text); !sent) return fail(sent.errorText());
        return 0;
    }
    Status done;
    if (action == "stop") {
        done = app.StopMinecraftServer(options.id);
    } else if (action == "restart") {
        done = app.StopMinecraftServer(options.id);
        if (done) done = app.startMinecraftServer(options.id, false);
    } else if (action == "delete") {
        done = app.DeleteMinecraftServer(options.id);
    } else {
        return fail("unknown action " + action);
    }
    if (!done) return fail(done.errorText());
    if (action == "restart") {
        if (auto ready = app.minecraft().processes().waitUntilReady(options.id, kReadyTimeout); !ready) {
            return fail(ready.errorText());
        }
    }
    if (action != "delete") {
        printJson(encodeRecord(app.minecraft().store().GetServer(options.id).value_or(MinecraftServer{})));
    }
    return 0;
}

}  // namespace

CLI::App* addServerCommand(CLI::App& cli, ServerCommandOptions& o) {
    auto* server = cli.add_subcommand("server", "Create and run local game servers (Minecraft with Paper)");
    server->require_subcommand(1);
    auto action = [&o](CLI::App* sub, const char* name) { sub->callback([&o, name] { o.action = name; }); };

    action(server->add_subcommand("list", "Print every server's record as a JSON array"), "list");
    auto* versions = server->add_subcommand("versions", "Print the versions a new server can have");
    versions->add_option("game", o.game, "Game (minecraft)")->required();
    action(versions, "versions");

    auto* create = server->add_subcommand("create", "Create a server and start it once to prove it works");
    create->add_option("game", o.game, "Game (minecraft)")->required();
    create->add_option("--name", o.name, "Display name")->required();
    create->add_option("--version", o.version, "Minecraft version (see tarnwick server versions minecraft)")->required();
    create->add_option("--memory", o.memoryMB, "Heap size in MB (default: recommended for this machine)");
    create->add_option("--port", o.port, "Local game port")->capture_default_str();
    create->add_option("--world", o.world, "Import the world in this folder instead of making a new one");
    action(create, "create");

    auto* start = server->add_subcommand("start", "Start a server and return once it accepts players");
    start->add_option("id", o.id, "Server id")->required();
    start->add_flag("--expose", o.expose, "Also expose it through a relay and keep the tunnel until Ctrl+C");
    action(start, "start");
    for (const char* name : {"stop", "restart", "delete"}) {
        auto* sub = server->add_subcommand(name, std::string(name) + " a server");
        sub->add_option("id", o.id, "Server id")->required();
        action(sub, name);
    }
    auto* console = server->add_subcommand("console", "Print a server's console lines");
    console->add_option("id", o.id, "Server id")->required();
    console->add_flag("--follow", o.follow, "Keep printing new lines until Ctrl+C");
    action(console, "console");
    auto* command = server->add_subcommand("command", "Send a console command to a server");
    command->add_option("id", o.id, "Server id")->required();
    command->add_option("text", o.words, "The command")->required();
    action(command, "command");

    auto* plugins = server->add_subcommand("plugins", "Search, install and remove plugins");
    plugins->require_subcommand(1);
    auto* search = plugins->add_subcommand("search", "Search the plugin catalogue");
    search->add_option("id", o.id, "Server id")->required();
    search->add_option("query", o.pluginArgument, "Search words")->required();
    auto* install = plugins->add_subcommand("install", "Install a plugin and what it needs into a stopped server");
    install->add_option("id", o.id, "Server id")->required();
    install->add_option("project", o.pluginArgument, "Plugin project id")->required();
    auto* remove = plugins->add_subcommand("remove", "Remove a plugin file from a stopped server");
    remove->add_option("id", o.id, "Server id")->required();
    remove->add_option("project", o.pluginArgument, "Plugin project id (or its file name)")->required();
    for (auto [sub, name] : {std::pair{search, "search"}, std::pair{install, "install"}, std::pair{remove, "remove"}}) {
        sub->callback([&o, name] {
            o.action = "plugins";
            o.pluginAction = name;
        });
    }
    return server;
}

int runServerCommand(const ServerCommandOptions& options) {
    // The servers' index and processes belong to one client at a time.
    auto guard = makeInstanceGuard(resolveAppFolders(processEnvironment()).runtime);
    if (!guard->TryAcquire()) {
        return fail("another Tarnwick client is running for this user; use its window, or quit it first");
    }
    // Declared before App: the servers' threads may still emit while App goes.
    TerminalEvents events;
    auto process = startAppProcess();
    App& app = *process->app;
    app.attachEvents(&events);
    int code = dispatch(app, events, options);
    // Servers keep running after the command; the next client recovers them. Nothing may emit to `events` now.
    app.attachEvents(nullptr);
    guard->Close();
    return code;
}

}  // namespace tarnwick::cli
