#pragma once
// Finding the address and port a game server accepts players on: the port named on its command line, else its
// sockets ranked by the game's port rules; Minecraft Java adds its own checks (minecraft_endpoint.h).

#include "gamedetect/detection_context.h"
#include "gamedetect/game_definition.h"

#include <optional>
#include <string>
#include <vector>

namespace tarnwick {

struct PortCandidate {
    std::string host;
    int port = 0;
    int score = 0;
    std::string reason;
};

// Wildcard and empty addresses become "127.0.0.1"; other addresses lose surrounding brackets.
std::string normalizeDetectedHost(std::string_view host);

// The port and host named on the command line by the game's patterns.
std::optional<int> extractGamePort(std::string_view commandLine, const GameDefinition& game);
std::optional<std::string> extractGameHost(std::string_view commandLine, const GameDefinition& game);

// The socket belongs to the process, is of the game's protocol and, when the game names one, in its state.
bool socketFitsGame(const ProcessSocket& socket, int pid, const GameDefinition& game);
const char* socketTypeName(int type);

std::optional<DetectedEndpoint> findEndpointForPort(const std::vector<ProcessSocket>& sockets, int pid, int port,
                                                    const GameDefinition& game);

// Every fitting socket once, scored by the game's port rules (a port named on the command line wins), best first;
// among equal scores the earliest listed comes first.
std::vector<PortCandidate> rankPortCandidates(const std::vector<ProcessSocket>& sockets, int pid,
                                              const GameDefinition& game, std::optional<int> commandLinePort);

Result<DetectedEndpoint> findListeningPortForGame(DetectionContext& context, const ProcessIdentity& process,
                                                  std::string_view commandLine, const GameDefinition& game);

}  // namespace tarnwick
