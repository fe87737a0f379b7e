#pragma once
// What a fakegame process does: the defaults of the program it is started as, replaced by any key of the
// scenario file. The format is described in README.md beside this file.

#include <nlohmann/json.hpp>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace fakegame {

struct ConsoleLine {
    std::string text;
    int afterMs = 0;       // delay after the previous line
    bool stamped = false;  // printed after a "[HH:MM:SS INFO]: " prefix of the time it goes out, as Paper logs
};

struct Reaction {
    std::vector<ConsoleLine> console;
    std::optional<int> exitCode;  // ends the process after printing when set
};

struct TcpListener {
    std::string host = "0.0.0.0";
    int port = 0;                                   // 0: any free port
    std::optional<nlohmann::json> minecraftStatus;  // answers the server-list ping with this JSON
    bool http = false;                              // answers every request with a small HTTP page
};

struct UdpSocket {
    std::string host = "0.0.0.0";
    int port = 0;
    bool echo = false;  // sends every datagram back
};

struct Scenario {
    std::vector<ConsoleLine> console;
    std::vector<TcpListener> tcp;
    std::vector<UdpSocket> udp;
    std::map<std::string, Reaction> commands;  // a line of standard input
    std::optional<Reaction> unknownCommand;
    std::map<int, Reaction> signals;  // signal number; a signal without a reaction ends the process
    bool announcePorts = true;        // a first stdout line with the bound ports
    std::optional<int> exitAfterMs;   // ends by itself, with `exitCode`
    int exitCode = 0;
    bool outliveParent = false;       // keeps running when the process that started it ends
};

// The defaults for a program name ("java", "RustDedicated", "cs2", ...).
Scenario personality(const std::string& programName);
// Applies the keys present in `file` over `scenario`; throws on a malformed file.
void applyScenario(Scenario& scenario, const nlohmann::json& file);

}  // namespace fakegame
