#pragma once
// What each `tarnwick server` action does, written once for both places it runs: in the command's own process
// (no client runs for this user) and inside the client already running, on behalf of a command that asked it over
// the single-instance socket. Only where the lines go and what "until the end" means differ.

#include "cli/server_command.h"
#include "core/events.h"
#include "core/records/record_mapping.h"

#include <functional>
#include <mutex>
#include <stop_token>
#include <string>
#include <string_view>

namespace tarnwick {
class App;
}

namespace tarnwick::cli {

template <class Map>
void mapRecord(Map& m, ServerCommandOptions& r) {
    m.text("action", r.action);
    m.text("game", r.game, Omit::WhenEmpty);
    m.text("id", r.id, Omit::WhenEmpty);
    m.text("name", r.name, Omit::WhenEmpty);
    m.text("version", r.version, Omit::WhenEmpty);
    m.integer("memoryMB", r.memoryMB);
    m.integer("port", r.port);
    m.text("world", r.world, Omit::WhenEmpty);
    m.flag("expose", r.expose);
    m.flag("follow", r.follow);
    m.textList("words", r.words);
    m.text("pluginAction", r.pluginAction, Omit::WhenEmpty);
    m.text("pluginArgument", r.pluginArgument, Omit::WhenEmpty);
}

// Standard output and standard error of the command, wherever its terminal is.
class CommandOutput {
public:
    virtual ~CommandOutput() = default;
    virtual void out(std::string_view line) = 0;
    virtual void err(std::string_view line) = 0;
};

// Turns the servers' events into what a terminal shows: "STAGE PERCENT MESSAGE" progress lines on standard error,
// and the console lines of one server on standard output while a console is followed.
class TerminalEvents final : public EventSink {
public:
    explicit TerminalEvents(CommandOutput& output) : output_(output) {}
    void followConsole(std::string id);
    void emitEvent(std::string_view name, const Json& payload) override;

private:
    void progress(const std::string& stage, double fraction, const std::string& message);

    CommandOutput& output_;
    std::mutex mu_;
    std::string lastStage_;
    int lastPercent_ = -1;
    std::string consoleOf_;
};

struct ServerActionContext {
    App& app;
    CommandOutput& output;
    TerminalEvents& events;
    // Inside the running client: it keeps a tunnel and its servers' automatic forwarding after the command ends.
    bool insideClient = false;
    // Ends a wait of the action early: the asking command went away, or the client closes.
    std::stop_token stop;
    // Blocks until the command is to end (Ctrl+C, or the asking command going away).
    std::function<void()> waitForEnd;
};

// Runs one action; the exit code of the command.
int runServerAction(const ServerActionContext& context, const ServerCommandOptions& options);

}  // namespace tarnwick::cli
