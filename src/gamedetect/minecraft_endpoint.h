#pragma once
// Minecraft Java's endpoint: the port its server.properties names, else the best candidate that is no web
// server and answers the status request; and its further ports (the Geyser bridge, the voice chat).

#include "gamedetect/detection_context.h"
#include "gamedetect/endpoint_detection.h"

#include <filesystem>
#include <optional>
#include <vector>

namespace tarnwick {

inline constexpr std::chrono::milliseconds kHttpProbeTimeout{350};
inline constexpr std::chrono::milliseconds kMinecraftStatusTimeout{750};

struct ServerPropertiesPorts {
    int serverPort = 25565;
    int rconPort = 0;
};

// The "key=value" lines of a server.properties text, trimmed, without comments and blank lines, in file order.
std::vector<std::pair<std::string, std::string>> serverPropertiesLines(std::string_view text);
// Reads `dir`/server.properties (the folder trimmed of blanks and quotes); nothing when it cannot be read.
std::optional<ServerPropertiesPorts> getServerPropertiesPorts(std::string_view dir);

Result<DetectedEndpoint> selectMinecraftEndpointForProcess(DetectionContext& context, const ProcessIdentity& process,
                                                           const std::vector<PortCandidate>& candidates,
                                                           std::string_view dir);

bool minecraftServerHasVoiceChatFiles(std::string_view dir);
std::vector<ProcessPort> findMinecraftJavaAdditionalPorts(const std::vector<ProcessSocket>& sockets, int pid,
                                                          std::string_view dir);

}  // namespace tarnwick
