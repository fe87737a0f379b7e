/*
 * Runs the server subcommands against an App, alone or inside a running client, and turns the
 * app's events into terminal lines. TerminalEvents filters events by name. Progress and status
 * events become throttled stage lines on the error output, and log lines reach the normal output
 * only for the server named by followConsole. Action dispatches on the action word to App calls,
 * prints one JSON record or list on success and "tarnwick server: TEXT" on failure, and returns 0
 * or 1.
 */
#include "cli/server_actions.h"

#include "app/app.h"
#include "core/log.h"
#include "gameservers/minecraft/minecraft_servers.h"

#include <algorithm>
#include <cmath>

namespace tarnwick::cli {

namespace {

// How long `start` waits for a server to accept players: a first start generates the world.
constexpr std::chrono::minutes kReadyTimeout{10};

}  // namespace

void TerminalEvents::followConsole(std::string id) {
    // The mutex guards the followed server and the last progress values, because emitEvent can be
    // called while the command changes them.
    std::lock_guard lock(mu_);
    consoleOf_ = std::move(id);
}

void TerminalEvents::emitEvent(std::string_view name, const Json& payload) {
    if (name == "minecraft-server:progress" || name == "minecraft-plugin:progress") {
        std::string stage = payload.value("stage", std::string());
        // A progress event without a stage is labelled by its kind.
        if (stage.empty()) stage = name == "minecraft-plugin:progress" ? "installing_plugin" : "progress";
        // The message falls back to the payload's name, then to an empty string.
        std::string message = payload.value("message", payload.value("name", std::string()));
        progress(stage, payload.value("progress", 0.0), message);
    } else if (name == "minecraft-server:status") {
        std::string stage = payload.value("stage", std::string());
        // A stopped status and an empty stage print nothing; other stages use the stage itself as
        // the message.
        if (!stage.empty() && stage != "stopped") progress(stage, payload.value("progress", 0.0), stage);
    } else if (name == "minecraft-server:log") {
        std::lock_guard lock(mu_);
        if (!consoleOf_.empty() && payload.value("serverId", std::string()) == consoleOf_) {
            output_.out(payload.at("entry").value("line", std::string()));
        }
    }
}

// One line per change of stage or whole percent, so a download does not flood the terminal.
void TerminalEvents::progress(const std::string& stage, double fraction, const std::string& message) {
    // For example, 0.456 and 0.459 both round to 46, so the second line is skipped; values outside
    // 0..1 clamp to 0 or 100.
    int percent = static_cast<int>(std::lround(std::clamp(fraction, 0.0, 1.0) * 100));
    std::lock_guard lock(mu_);
    if (stage == lastStage_ && percent == lastPercent_) return;
    lastStage_ = stage;
    lastPercent_ = percent;
    output_.err(stage + ' ' + std::to_string(percent) + ' ' + message);
}

namespace {

class Action {
public:
    Action(const ServerActionContext& context, const ServerCommandOptions& options)
        : c_(context), app_(context.app), o_(options) {}

    int run() {
        const std::string& action = o_.action;
        // list needs no game check.
        if (action == "list") return print(encodeRecordList(app_.GetMinecraftServers()));
        if (action == "versions") {
            if (auto known = requireMinecraft(); !known) return fail(known.errorText());
            auto versions = app_.GetPaperVersions();
            if (!versions) return fail(versions.errorText());
            return print(encodeRecordList(*versions));
        }
        if (action == "create") return create();
        if (action == "start") return start();
        if (action == "console") return console();
        if (action == "plugins") return plugins();
        if (action == "command") {
            std::string text;
            // The words are joined with single spaces into one console command.
            for (const auto& word : o_.words) text += (text.empty() ? "" : " ") + word;
            if (auto sent = app_.SendMinecraftServerCommand(o_.id, text); !sent) return fail(sent.errorText());
            return 0;
        }
        if (action == "stop" || action == "restart") {
            if (auto stopped = app_.StopMinecraftServer(o_.id); !stopped) return fail(stopped.errorText());
            // restart stops the server, starts it again, waits until it is ready and then prints
            // the record.
            if (action == "restart") {
                if (auto started = startAndWait(); !started) return fail(started.errorText());
            }
            return printRecord();
        }
        if (action == "delete") {
            if (auto deleted = app_.DeleteMinecraftServer(o_.id); !deleted) return fail(deleted.errorText());
            return 0;
        }
        return fail("unknown action " + action);
    }

private:
    int fail(const std::string& message) {
        c_.output.err("tarnwick server: " + message);
        return 1;
    }

    int print(const OrderedJson& value) {
        c_.output.out(value.dump());
        return 0;
    }

    int printRecord() {
        // If the server is not in the store, a default-constructed MinecraftServer is printed
        // instead of an error.
        return print(encodeRecord(app_.minecraft().store().GetServer(o_.id).value_or(MinecraftServer{})));
    }

    Status requireMinecraft() {
        if (o_.game != "minecraft") return errorf("unknown game \"{}\" (this command knows: minecraft)", o_.game);
        return {};
    }

    // Alone, the command ends once the server is ready, so exposing it is --expose's job, not a background
    // attempt's; inside the client, whose tunnel outlives the command, the server's own setting decides.
    Status startAndWait() {
        if (auto started = app_.startMinecraftServer(o_.id, c_.insideClient); !started) return started;
        // Waits at most kReadyTimeout, with c_.stop passed along.
        return app_.minecraft().processes().waitUntilReady(o_.id, kReadyTimeout, c_.stop);
    }

    int create() {
        if (auto known = requireMinecraft(); !known) return fail(known.errorText());
        CreatePaperServerRequest request;
        request.Name = o_.name;
        request.MinecraftVersion = o_.version;
        request.Port = o_.port;
        request.MemoryMB = o_.memoryMB;
        // A memory of 0 means the app's recommended size.
        if (request.MemoryMB == 0) {
            auto memory = app_.GetMinecraftMemoryInfo();
            if (!memory) return fail(memory.errorText());
            request.MemoryMB = memory->RecommendedMB;
        }
        // Giving a world path switches the mode from a new world to an import.
        request.WorldMode = o_.world.empty() ? "new" : "import";
        request.WorldPath = o_.world;
        auto created = app_.CreatePaperServer(request);
        if (!created) return fail(created.errorText());
        return print(encodeRecord(*created));
    }

    int start() {
        if (!o_.expose) {
            if (auto ready = startAndWait(); !ready) return fail(ready.errorText());
            return printRecord();
        }
        // Exposing needs a signed-in account, so the stored auth is checked before the server is
        // started.
        if (!app_.state().LoadAuth()) return fail("not authenticated (sign in with tarnwick login)");
        auto exposed = app_.startAndExposeMinecraftServer(o_.id, kReadyTimeout, c_.stop);
        if (!exposed) return fail(exposed.errorText());
        print(encodeRecord(*exposed));
        // The running client keeps the tunnel; alone, the address lives until the user ends the command.
        if (c_.insideClient) return 0;
        // Alone, the command blocks here and then disconnects the tunnel it opened.
        c_.waitForEnd();
        logf("[MAIN] Disconnecting");
        (void)app_.DisconnectFromProxy();
        return 0;
    }

    int console() {
        if (!app_.minecraft().store().GetServer(o_.id)) return fail("server not found");
        // The server is followed before the backlog is printed, so lines logged in the meantime
        // still reach the terminal.
        if (o_.follow) c_.events.followConsole(o_.id);
        for (const auto& entry : app_.GetMinecraftServerConsole(o_.id)) c_.output.out(entry.Line);
        if (o_.follow) c_.waitForEnd();
        return 0;
    }

    int plugins() {
        const std::string& argument = o_.pluginArgument;
        if (o_.pluginAction == "search") {
            auto found = app_.SearchPaperPlugins(argument);
            if (!found) return fail(found.errorText());
            return print(encodeRecordList(*found));
        }
        if (o_.pluginAction == "remove") {
            // Named by its project, as installed; a file name of the plugins folder is taken as it is.
            auto server = app_.minecraft().store().GetServer(o_.id);
            if (!server) return fail("server not found");
            std::string fileName = argument;
            for (const auto& plugin : server->InstalledPlugins) {
                // The last plugin whose project matches wins; when none matches, the argument is
                // used as the file name.
                if (plugin.ProjectID == argument) fileName = plugin.FileName;
            }
            auto removed = app_.RemoveMinecraftPlugin(o_.id, fileName);
            if (!removed) return fail(removed.errorText());
            return print(encodeRecord(*removed));
        }
        // Any plugin action other than search or remove installs the argument.
        auto changed = app_.InstallMinecraftPlugin(o_.id, argument);
        if (!changed) return fail(changed.errorText());
        return print(encodeRecord(*changed));
    }

    const ServerActionContext& c_;
    App& app_;
    const ServerCommandOptions& o_;
};

}  // namespace

int runServerAction(const ServerActionContext& context, const ServerCommandOptions& options) {
    // Action holds references to context and options, so it is created and run within this call.
    return Action(context, options).run();
}

}  // namespace tarnwick::cli
