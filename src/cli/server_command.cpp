/*
 * Runs a `tarnwick server` command in one of two places, and serves such commands inside the
 * client. addServerCommand sets up the subcommands so that the one the user picks writes its name
 * into options.action, and into pluginAction for plugins. runServerCommand tries to take the
 * single-instance guard. If another client holds it, runThroughClient sends the encoded options to
 * that client and copies the "out" and "err" lines it sends back onto this terminal, until the
 * "exit" line arrives. If this process holds the guard, it starts an App here and runs the action
 * against it directly. serveServerCommand is the running client's side: it decodes the options and
 * replies through ReplyOutput, with the exit code always as the last line.
 */
#include "cli/server_command.h"

#include "app/app_process.h"
#include "cli/server_actions.h"
#include "cli/wait_for_signal.h"
#include "core/environment.h"
#include "core/log.h"
#include "platform/folders.h"
#include "platform/platform_factory.h"

#include <CLI/CLI.hpp>

#include <condition_variable>
#include <iostream>
#include <mutex>
#include <optional>
#include <thread>

namespace tarnwick::cli {

namespace {

// The command's own terminal; the log is flushed first, so that a result or an error is the last line.
class TerminalOutput final : public CommandOutput {
public:
    void out(std::string_view line) override { write(std::cout, line); }
    void err(std::string_view line) override { write(std::cerr, line); }

private:
    // The lock keeps lines written by different threads from interleaving, and flushing the log
    // first keeps log text from landing after a result line.
    void write(std::ostream& stream, std::string_view line) {
        std::lock_guard lock(mu_);
        log::flush();
        stream << line << std::endl;
    }
    std::mutex mu_;
};

// The asking command's terminal, reached through the single-instance connection: one JSON object per line,
// {"out": LINE}, {"err": LINE}, and last {"exit": CODE}.
class ReplyOutput final : public CommandOutput {
public:
    explicit ReplyOutput(InstanceReply& reply) : reply_(reply) {}
    void out(std::string_view line) override { send("out", line); }
    void err(std::string_view line) override { send("err", line); }
    // This is the last message of a reply, because runThroughClient's reader stops at the first
    // "exit" it sees.
    void exit(int code) {
        std::lock_guard lock(mu_);
        reply_.send(OrderedJson{{"exit", code}}.dump());
    }

private:
    void send(const char* stream, std::string_view line) {
        std::lock_guard lock(mu_);
        reply_.send(OrderedJson{{stream, line}}.dump());
    }
    InstanceReply& reply_;
    std::mutex mu_;
};

// A condition_variable_any wait with a stop token and a predicate that is always false returns
// only once `stop` is requested, because nothing ever notifies this local variable.
void waitForStop(std::stop_token stop) {
    std::mutex mu;
    std::condition_variable_any woken;
    std::unique_lock lock(mu);
    woken.wait(lock, stop, [] { return false; });
}

// Failures of the forwarding path go to this process's own standard error, and the command exits
// with 1.
int fail(const std::string& message) {
    TerminalOutput().err("tarnwick server: " + message);
    return 1;
}

// Hands the command to the client already running for this user and shows its answer as if it ran here.
int runThroughClient(InstanceGuard& guard, const ServerCommandOptions& options) {
    auto connection = guard.connectToRunning();
    if (!connection) return fail(connection.errorText());
    InstanceConnection& link = **connection;
    // The options are sent as their JSON record, and serveServerCommand decodes them with the same
    // mapRecord.
    if (auto sent = link.send(InstanceCommand{"server", encodeRecord(options).dump()}); !sent) {
        return fail("cannot reach the running client: " + sent.errorText());
    }
    TerminalOutput output;
    std::optional<int> exitCode;
    std::string failure;
    std::stop_source answered;
    // The reader copies lines until an exit code arrives, a read fails, or no line comes back.
    // Lines that are not JSON objects, or that have no known key, are skipped. It always requests
    // `answered` at the end, so the wait below returns.
    std::jthread reader([&] {
        while (!exitCode) {
            auto line = link.readLine();
            if (!line) failure = line.errorText();
            if (!line || !*line) break;
            auto message = parseJson(**line);
            if (!message || !message->is_object()) continue;
            if (auto out = message->find("out"); out != message->end() && out->is_string()) {
                output.out(out->get<std::string>());
            } else if (auto err = message->find("err"); err != message->end() && err->is_string()) {
                output.err(err->get<std::string>());
            } else if (auto code = message->find("exit"); code != message->end() && code->is_number_integer()) {
                exitCode = code->get<int>();
            }
        }
        answered.request_stop();
    });
    // Ctrl+C ends the command here; the running client hears the connection close and ends its part.
    const bool interrupted = waitForTerminationSignal(answered.get_token());
    // Shutting the link down ends the reader's blocking readLine, so the join below can return.
    if (interrupted) link.shutdown();
    reader.join();
    if (exitCode) return *exitCode;
    // An interrupt with no answer ends a --follow normally with code 0; any other action exits
    // with 130, the shell's code for a command ended by SIGINT.
    if (interrupted) return options.follow ? 0 : 130;
    if (!failure.empty()) return fail("the running client ended the command without an answer: " + failure);
    return fail("the running client did not take the command (is it still starting?)");
}

}  // namespace

// Each subcommand's callback sets o.action, and `o` is captured by reference, so it must outlive
// parsing. require_subcommand(1) makes exactly one action mandatory.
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
    // capture_default_str shows the preset port, 25565, in the help text.
    create->add_option("--port", o.port, "Local game port")->capture_default_str();
    create->add_option("--world", o.world, "Import the world in this folder instead of making a new one");
    action(create, "create");

    auto* start = server->add_subcommand("start", "Start a server and return once it accepts players");
    start->add_option("id", o.id, "Server id")->required();
    start->add_flag("--expose", o.expose, "Also expose it through a relay and keep the tunnel until Ctrl+C");
    action(start, "start");
    // stop, restart and delete share one shape: a required id, and help text such as "stop a
    // server".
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
    // `text` is a vector option, so every remaining word goes into o.words.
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
    // Each of the three plugin subcommands sets action to "plugins" and names itself in
    // pluginAction.
    for (auto [sub, name] : {std::pair{search, "search"}, std::pair{install, "install"}, std::pair{remove, "remove"}}) {
        sub->callback([&o, name] {
            o.action = "plugins";
            o.pluginAction = name;
        });
    }
    return server;
}

int runServerCommand(const ServerCommandOptions& options) {
    // The servers' index and processes belong to one client at a time: the one running, when there is one.
    auto guard = makeInstanceGuard(resolveAppFolders(processEnvironment()).runtime);
    // If the guard cannot be taken, another client is running, so the command is forwarded to it.
    if (!guard->TryAcquireWithoutShowing()) return runThroughClient(*guard, options);
    // Declared before App: the servers' threads may still emit while App goes.
    TerminalOutput output;
    TerminalEvents events(output);
    auto process = startAppProcess();
    App& app = *process->app;
    app.attachEvents(&events);
    // Run here, with insideClient false and a default stop token that is never requested: only a
    // termination signal ends the wait.
    ServerActionContext context{app, output, events, false, {}, [] { waitForTerminationSignal({}); }};
    int code = runServerAction(context, options);
    // Servers keep running after the command; the next client recovers them. Nothing may emit to `events` now.
    app.attachEvents(nullptr);
    // Releasing the guard lets the next client take the index and recover the servers.
    guard->Close();
    return code;
}

void serveServerCommand(App& app, const InstanceCommand& command, InstanceReply& reply) {
    ReplyOutput output(reply);
    auto parsed = parseJson(command.args);
    // A JSON error and a record error both end up in `options`, and either one is answered with
    // exit code 2.
    auto options = parsed ? decodeRecord<ServerCommandOptions>(*parsed) : Result<ServerCommandOptions>(parsed.error());
    if (!options) {
        output.err("tarnwick server: cannot read the command: " + options.errorText());
        output.exit(2);
        return;
    }
    logf("[SERVER_COMMAND] Running \"{}\" for a command line", options->action);
    TerminalEvents events(output);
    // The subscription lasts until this function returns, so the servers' events reach this
    // command's terminal only while the action runs.
    auto listening = app.listenToEvents(events);
    const std::stop_token stop = reply.stopToken();
    // waitForEnd returns when the reply's stop token fires, that is, when the asking command goes
    // away or the client closes.
    ServerActionContext context{app, output, events, true, stop, [stop] { waitForStop(stop); }};
    output.exit(runServerAction(context, *options));
}

}  // namespace tarnwick::cli
