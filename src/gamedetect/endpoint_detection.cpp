/*
 * Turns a game server process into the host and port players connect to. findListeningPortForGame
 * drives the rest: it asks the cache first and reads a port and host from the command line with
 * the game's patterns. It then looks through the process's sockets, filtered by socketFitsGame and
 * ranked by rankPortCandidates, and hands Minecraft Java candidates to
 * selectMinecraftEndpointForProcess. Each endpoint it finds is stored in the cache; errors are
 * not.
 */
#include "gamedetect/endpoint_detection.h"

#include "core/log.h"
#include "core/text.h"
#include "gamedetect/minecraft_endpoint.h"
#include "gamedetect/scoring.h"

#include <charconv>
#include <set>

namespace tarnwick {

namespace {

std::optional<int> parseDecimal(std::string_view digits) {
    int value = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // Trailing non-digits or a value beyond int fail, but the port range is not checked here, so
    // "99999" passes.
    if (error != std::errc{} || end != digits.data() + digits.size()) return std::nullopt;
    return value;
}

bool isMinecraftJava(const GameDefinition& game) {
    return game.config.ID == "minecraft" && text::equalsIgnoreCase(game.config.Ports.PreferredProtocol, "tcp");
}

}  // namespace

std::string normalizeDetectedHost(std::string_view host) {
    std::string trimmed = text::trim(host);
    if (trimmed.empty() || trimmed == "*" || trimmed == "::" || trimmed == "[::]" || trimmed == "0.0.0.0") {
        return "127.0.0.1";
    }
    // Strips any run of brackets on either side: "[::1]" gives "::1", and a host made only of
    // brackets gives an empty string, which extractGameHost skips.
    std::size_t start = trimmed.find_first_not_of("[]");
    if (start == std::string::npos) return {};
    std::size_t end = trimmed.find_last_not_of("[]");
    return trimmed.substr(start, end - start + 1);
}

std::optional<int> extractGamePort(std::string_view commandLine, const GameDefinition& game) {
    // Patterns are tried in list order; one that captures text that is no whole number does not
    // stop later patterns.
    for (const auto& pattern : game.portPatterns) {
        auto captured = patternCapture(*pattern.regex, commandLine, pattern.group);
        if (!captured) continue;
        if (auto port = parseDecimal(*captured)) return port;
    }
    return std::nullopt;
}

std::optional<std::string> extractGameHost(std::string_view commandLine, const GameDefinition& game) {
    for (const auto& pattern : game.hostPatterns) {
        auto captured = patternCapture(*pattern.regex, commandLine, pattern.group);
        if (!captured) continue;
        std::string host = normalizeDetectedHost(*captured);
        if (!host.empty()) return host;
    }
    return std::nullopt;
}

const char* socketTypeName(int type) {
    if (type == kSocketTcp) return "tcp";
    if (type == kSocketUdp) return "udp";
    return "unknown";
}

bool socketFitsGame(const ProcessSocket& socket, int pid, const GameDefinition& game) {
    // An owner pid of 0 is accepted as well as the process's own.
    if (socket.ownerPid != pid && socket.ownerPid != 0) return false;
    std::string protocol = text::toLower(game.config.Ports.PreferredProtocol);
    if (protocol.empty() || protocol == "tcp") {
        if (socket.type != kSocketTcp) return false;
    } else if (protocol == "udp") {
        if (socket.type != kSocketUdp) return false;
    }
    const std::string& state = game.config.Ports.SocketState;
    return state.empty() || socket.state == state;
}

std::optional<DetectedEndpoint> findEndpointForPort(const std::vector<ProcessSocket>& sockets, int pid, int port,
                                                    const GameDefinition& game) {
    for (const auto& socket : sockets) {
        if (socket.localPort == port && socketFitsGame(socket, pid, game)) {
            return DetectedEndpoint{normalizeDetectedHost(socket.localAddress), port};
        }
    }
    return std::nullopt;
}

std::vector<PortCandidate> rankPortCandidates(const std::vector<ProcessSocket>& sockets, int pid,
                                              const GameDefinition& game, std::optional<int> commandLinePort) {
    std::vector<PortCandidate> candidates;
    std::set<std::pair<std::string, int>> seen;
    for (const auto& socket : sockets) {
        // Port 0 sockets are skipped, and each host and port pair counts once, so a socket listed
        // twice yields one candidate.
        if (socket.localPort == 0 || !socketFitsGame(socket, pid, game)) continue;
        std::string host = normalizeDetectedHost(socket.localAddress);
        if (!seen.emplace(host, socket.localPort).second) continue;
        // Ports without a rule score 50; the first matching priority rule replaces score and
        // reason.
        PortCandidate candidate{host, socket.localPort, 50, "другой порт"};
        if (const auto* rule = firstMatchingPortRule(game.config.Ports.PriorityRules, socket.localPort)) {
            candidate.score = rule->Score;
            candidate.reason = rule->Reason;
        }
        if (commandLinePort && socket.localPort == *commandLinePort) {
            // Adds 1000 to whatever the rules gave: with a rule scoring 25565 at 100 and a
            // listening 25575 named on the command line, 25575 ranks first at 1050.
            candidate.score += 1000;
            candidate.reason = "порт из cmdline";
        }
        candidates.push_back(std::move(candidate));
    }
    // An exchange sort: the earliest-listed of the best candidates ends up first.
    for (std::size_t i = 0; i + 1 < candidates.size(); ++i) {
        for (std::size_t j = i + 1; j < candidates.size(); ++j) {
            if (candidates[i].score < candidates[j].score) std::swap(candidates[i], candidates[j]);
        }
    }
    return candidates;
}

Result<DetectedEndpoint> findListeningPortForGame(DetectionContext& context, const ProcessIdentity& process,
                                                  std::string_view commandLine, const GameDefinition& game) {
    const std::string& gameID = game.config.ID;
    const int pid = process.pid;
    // A cached hit is returned without being stored again, so it expires a fixed time after it was
    // found and the full search runs again then.
    if (auto cached = context.cache.lookup(process, gameID)) return *cached;

    auto remember = [&](DetectedEndpoint endpoint) {
        context.cache.store(process, gameID, endpoint);
        return endpoint;
    };
    std::optional<int> port0 = extractGamePort(commandLine, game);
    std::optional<std::string> host0 = extractGameHost(commandLine, game);

    auto sockets = context.processes.sockets(pid);
    if (port0) {
        std::optional<DetectedEndpoint> found;
        if (sockets) found = findEndpointForPort(*sockets, pid, *port0, game);
        if (found) {
            // A loopback socket address, including a normalized wildcard, gives way to the host
            // named on the command line.
            if (host0 && found->Host == "127.0.0.1") found->Host = *host0;
            // Minecraft goes on to ranking even with a matching socket, where the command-line
            // port still gets its bonus.
            if (gameID != "minecraft") return remember(*found);
        } else if (host0 && gameID != "minecraft") {
            // The command line names both: trusted even when the socket cannot be seen.
            return remember(DetectedEndpoint{*host0, *port0});
        }
    }
    // Only here does a failed socket listing matter; a non-Minecraft game naming both port and
    // host has already returned.
    if (!sockets) return errorf("failed to get connections for PID {}: {}", pid, sockets.errorText());

    auto candidates = rankPortCandidates(*sockets, pid, game, port0);
    if (candidates.empty()) {
        return errorf("no candidate {} port found for PID {}", game.config.Ports.PreferredProtocol, pid);
    }
    for (const auto& c : candidates) {
        logf("[PortDetect] PID {} {} candidate {}:{} score {} ({})", pid, gameID, c.host, c.port, c.score, c.reason);
    }
    // For Minecraft over tcp, the Minecraft selection chooses among the ranked candidates using
    // the working directory; its error is passed on and nothing is cached.
    if (isMinecraftJava(game)) {
        std::string dir = extractWorkingDirectory(commandLine, pid, game, context.processes);
        auto chosen = selectMinecraftEndpointForProcess(context, process, candidates, dir);
        if (!chosen) return chosen.error();
        return remember(*chosen);
    }
    // Every other game takes the best-ranked candidate.
    return remember(DetectedEndpoint{candidates.front().host, candidates.front().port});
}

}  // namespace tarnwick
