/*
 * Builds the Scenario a fakegame process runs by, in two steps that main calls in order. First,
 * personality sets defaults by program name: console lines, listeners or sockets, and shutdown
 * commands. Every name, including an unknown one, also gets an unknown-command reply and SIGTERM
 * and SIGINT reactions that exit with 0. Then applyScenario overlays a JSON scenario file: each
 * top-level key that is present replaces its whole section. The parse helpers turn JSON into
 * ConsoleLine and Reaction values and throw on unsupported signal names or missing or mistyped
 * fields, which main reports as a bad scenario.
 */
#include "scenario.h"

#include <csignal>
#include <stdexcept>

namespace fakegame {

namespace {

// The status document that the ping answer sends; applyServerProperties may later overwrite its
// description and players.max from server.properties.
nlohmann::json defaultMinecraftStatus() {
    return {{"version", {{"name", "Paper 1.21.4"}, {"protocol", 769}}},
            {"players", {{"max", 20}, {"online", 0}}},
            {"description", {{"text", "A Minecraft Server"}}}};
}

// Each line goes out unstamped with no delay, then the exit code ends the process.
Reaction exitWith(std::vector<std::string> lines, int code) {
    Reaction reaction;
    for (auto& line : lines) reaction.console.push_back({std::move(line), 0});
    reaction.exitCode = code;
    return reaction;
}

// Turns plain texts into unstamped lines with no delay.
std::vector<ConsoleLine> lines(std::initializer_list<const char*> texts) {
    std::vector<ConsoleLine> out;
    for (const char* text : texts) out.push_back({text, 0});
    return out;
}

// What a Paper server prints while it starts, paced so that a client sees the stages one after another; the
// listener is bound before the first line, so "Done" always finds it open.
std::vector<ConsoleLine> paperStartLines() {
    // The delays add up to 250 ms, so "Done" is printed about a quarter second after start (20,
    // 20, 30, 70, ... 250 ms cumulative).
    return {{"Starting minecraft server version 1.21.4", 20, true},
            {"Loading properties", 0, true},
            {"This server is running Paper version 1.21.4-232-main@8a6a3c8 (2025-03-20T12:08:09Z) "
             "(Implementing API version 1.21.4-R0.1-SNAPSHOT)",
             10, true},
            {"Loading libraries, please wait...", 40, true},
            {"Default game type: SURVIVAL", 20, true},
            {"Generating keypair", 0, true},
            {"Preparing level \"world\"", 40, true},
            {"Preparing start region for dimension minecraft:overworld", 20, true},
            {"Preparing spawn area: 40%", 40, true},
            {"Preparing spawn area: 85%", 40, true},
            {"Time elapsed: 236 ms", 20, true},
            {"Done (0.512s)! For help, type \"help\"", 0, true}};
}

// Four stamped lines, then exit code 0 once they are printed.
Reaction paperStop() {
    Reaction reaction;
    for (const char* text : {"Stopping the server", "Stopping server", "Saving players", "Saving worlds"})
        reaction.console.push_back({text, 0, true});
    reaction.exitCode = 0;
    return reaction;
}

// Only these six names are accepted; any other name throws, so main exits with "bad scenario".
int signalNumber(const std::string& name) {
    static const std::map<std::string, int> names = {{"SIGTERM", SIGTERM}, {"SIGINT", SIGINT},   {"SIGHUP", SIGHUP},
                                                     {"SIGUSR1", SIGUSR1}, {"SIGUSR2", SIGUSR2}, {"SIGQUIT", SIGQUIT}};
    auto it = names.find(name);
    if (it == names.end()) throw std::runtime_error("unsupported signal " + name);
    return it->second;
}

// An entry is either a plain string (no delay, no stamp) or an object with a required "text" and
// optional "afterMs" and "stamped"; for example ["a", {"text": "b", "afterMs": 100}] prints "a" at
// once and "b" 100 ms later.
std::vector<ConsoleLine> parseConsole(const nlohmann::json& value) {
    std::vector<ConsoleLine> out;
    for (const auto& item : value) {
        if (item.is_string())
            out.push_back({item.get<std::string>(), 0});
        else
            out.push_back({item.at("text").get<std::string>(), item.value("afterMs", 0), item.value("stamped", false)});
    }
    return out;
}

// A missing "console" leaves no lines and a missing "exit" leaves no exit code, so {} is a
// reaction that does nothing.
Reaction parseReaction(const nlohmann::json& value) {
    Reaction reaction;
    if (value.contains("console")) reaction.console = parseConsole(value.at("console"));
    if (value.contains("exit")) reaction.exitCode = value.at("exit").get<int>();
    return reaction;
}

}  // namespace

// The unknown-command reply and the signal reactions are set outside the name branches, so a name
// that matches no branch still gets them, with no console lines and no sockets.
Scenario personality(const std::string& name) {
    Scenario s;
    // One unstamped line with no delay and no exit code, so an unknown command never ends the
    // process.
    s.unknownCommand = Reaction{{{"Unknown command. Type \"help\" for help.", 0}}, std::nullopt};
    if (name == "java") {
        s.console = paperStartLines();
        TcpListener game;
        game.minecraftStatus = defaultMinecraftStatus();
        s.tcp = {game};
        s.commands["stop"] = paperStop();
    } else if (name == "bedrock_server") {
        s.console = lines({"[INFO] Starting Server", "[INFO] Server started."});
        s.udp = {UdpSocket{"0.0.0.0", 0, true}};
        s.commands["stop"] = exitWith({"[INFO] Server stop requested.", "Quit correctly"}, 0);
    } else if (name == "RustDedicated") {
        s.console = lines({"Loading Prefab Bundle", "Server startup complete"});
        s.udp = {UdpSocket{"0.0.0.0", 0, true}};
        s.commands["quit"] = exitWith({"Saving complete"}, 0);
    } else if (name == "valheim_server.x86_64") {
        s.console = lines({"Starting server", "Game server connected"});
        s.udp = {UdpSocket{"0.0.0.0", 0, true}};
    } else if (name == "cs2" || name == "hlds_linux" || name == "srcds_linux") {
        s.console = lines({"Server is hibernating", "Connection to Steam servers successful."});
        s.udp = {UdpSocket{"0.0.0.0", 0, true}};
        s.commands["quit"] = exitWith({"Shutting down"}, 0);
    } else if (name == "dotnet" || name == "TShock.Server" || name == "TerrariaServer.bin.x86_64") {
        s.console = lines({"Listening on port 7777", "Server started"});
        s.tcp = {TcpListener{}};
        s.commands["exit"] = exitWith({"Saving world..."}, 0);
    } else if (name == "steamcmd") {
        s.console = lines({"Redirecting stderr to 'logs/stderr.txt'", "Success! App '258550' fully installed."});
        s.exitAfterMs = 0;
        s.announcePorts = false;
    }
    // Set after the branches so that every personality has them; a "signals" key in the scenario
    // file replaces this whole map.
    s.signals[SIGTERM] = exitWith({}, 0);
    s.signals[SIGINT] = exitWith({}, 0);
    return s;
}

void applyScenario(Scenario& s, const nlohmann::json& file) {
    if (!file.is_object()) throw std::runtime_error("the scenario must be a JSON object");
    if (file.contains("console")) s.console = parseConsole(file.at("console"));
    if (file.contains("tcp")) {
        s.tcp.clear();
        for (const auto& item : file.at("tcp")) {
            TcpListener listener;
            listener.host = item.value("host", listener.host);
            listener.port = item.value("port", 0);
            if (item.contains("minecraftStatus")) listener.minecraftStatus = item.at("minecraftStatus");
            listener.http = item.value("http", false);
            s.tcp.push_back(std::move(listener));
        }
    }
    if (file.contains("udp")) {
        s.udp.clear();
        for (const auto& item : file.at("udp")) {
            s.udp.push_back(UdpSocket{item.value("host", std::string("0.0.0.0")), item.value("port", 0),
                                      item.value("echo", false)});
        }
    }
    if (file.contains("commands")) {
        s.commands.clear();
        // The default commands such as "stop" are gone unless the file lists them again.
        for (const auto& [command, reaction] : file.at("commands").items())
            s.commands[command] = parseReaction(reaction);
    }
    if (file.contains("unknownCommand")) s.unknownCommand = parseReaction(file.at("unknownCommand"));
    if (file.contains("signals")) {
        s.signals.clear();
        // Names go through signalNumber, so one unsupported name rejects the whole file.
        for (const auto& [name, reaction] : file.at("signals").items())
            s.signals[signalNumber(name)] = parseReaction(reaction);
    }
    if (file.contains("announcePorts")) s.announcePorts = file.at("announcePorts").get<bool>();
    if (file.contains("exitAfterMs")) s.exitAfterMs = file.at("exitAfterMs").get<int>();
    if (file.contains("exitCode")) s.exitCode = file.at("exitCode").get<int>();
    if (file.contains("outliveParent")) s.outliveParent = file.at("outliveParent").get<bool>();
}

}  // namespace fakegame
