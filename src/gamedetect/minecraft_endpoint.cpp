/*
 * Picks the game endpoint of a Minecraft Java server and its side ports. The folder's
 * server.properties is read first: its server-port chooses a candidate outright, and its rcon.port
 * is dropped from the rest. The remaining candidates are tried best score first, each checked by
 * an HTTP probe and then the status request. Failures are remembered in the detection cache so
 * later scans skip them. Side ports come from the process's UDP sockets: the best Bedrock-scored
 * one, plus the voice-chat port when the folder holds its config.
 */
#include "gamedetect/minecraft_endpoint.h"

#include "core/file_io.h"
#include "core/log.h"
#include "core/text.h"
#include "gamedetect/minecraft_bedrock.h"

#include <algorithm>
#include <charconv>

namespace tarnwick {

namespace {

// The UDP port reported as voice chat, and only when the folder holds the voice-chat server
// config.
constexpr int kVoiceChatPort = 24454;

// Succeeds only when the whole text is a number that fits an int. "25565" gives 25565; "25565x",
// "" or a value beyond int range give nothing.
std::optional<int> parseInteger(std::string_view digits) {
    int value = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc{} || end != digits.data() + digits.size()) return std::nullopt;
    return value;
}

// Trims blanks, then strips every leading and trailing double quote: "\"/srv/mc\"" becomes
// /srv/mc, and a text of only quotes becomes empty.
std::string cleanFolder(std::string_view dir) {
    std::string trimmed = text::trim(dir);
    std::size_t start = trimmed.find_first_not_of('"');
    if (start == std::string::npos) return {};
    // find_last_not_of cannot fail here, because a non-quote character was already found at start.
    return trimmed.substr(start, trimmed.find_last_not_of('"') - start + 1);
}

}  // namespace

std::vector<std::pair<std::string, std::string>> serverPropertiesLines(std::string_view content) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& raw : text::split(content, '\n')) {
        std::string line = text::trim(raw);
        if (line.empty() || line.front() == '#') continue;
        auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        // Splits at the first '=', so "motd=a=b" yields key motd and value a=b, and "key=" yields
        // an empty value.
        out.emplace_back(text::trim(line.substr(0, eq)), text::trim(line.substr(eq + 1)));
    }
    return out;
}

std::optional<ServerPropertiesPorts> getServerPropertiesPorts(std::string_view dir) {
    std::string folder = cleanFolder(dir);
    if (folder.empty()) return std::nullopt;
    auto content = fileio::readFileIfExists(std::filesystem::path(folder) / "server.properties", fileio::kSmallFileLimit);
    // Covers both a failed read and a file that is not there.
    if (!content || !*content) return std::nullopt;
    ServerPropertiesPorts ports;
    // The defaults 25565 and 0 stay when a key is absent or its value is not a plain number. A key
    // given twice keeps its last valid value.
    for (const auto& [key, value] : serverPropertiesLines(**content)) {
        if (key == "server-port") {
            if (auto port = parseInteger(value)) ports.serverPort = *port;
        } else if (key == "rcon.port") {
            if (auto port = parseInteger(value)) ports.rconPort = *port;
        }
    }
    return ports;
}

Result<DetectedEndpoint> selectMinecraftEndpointForProcess(DetectionContext& context, const ProcessIdentity& process,
                                                           const std::vector<PortCandidate>& received,
                                                           std::string_view dir) {
    const int pid = process.pid;
    if (received.empty()) return errorf("no Minecraft TCP endpoints found for PID {}", pid);
    auto properties = getServerPropertiesPorts(dir);
    // This applies only when the file was read; then a missing server-port key still means 25565.
    // A matching candidate is returned without any probe.
    if (properties && properties->serverPort > 0) {
        for (const auto& candidate : received) {
            if (candidate.port == properties->serverPort) {
                logf("[PortDetect] PID {} uses server-port {} from server.properties", pid, candidate.port);
                return DetectedEndpoint{candidate.host, candidate.port};
            }
        }
    }
    std::vector<PortCandidate> candidates;
    for (const auto& candidate : received) {
        // The RCON port is left out of the probing, so it cannot be reported as the game port.
        if (properties && properties->rconPort > 0 && candidate.port == properties->rconPort) {
            logf("[PortDetect] PID {} excluded RCON port {}", pid, candidate.port);
            continue;
        }
        candidates.push_back(candidate);
    }
    // If the RCON port was the only candidate, it is tried anyway rather than reporting nothing.
    if (candidates.empty()) candidates = received;
    // Highest score first, lower port among equals. Example: 25565 and 8123, both scoring 50, are
    // tried 8123 first, then 25565.
    std::stable_sort(candidates.begin(), candidates.end(), [](const PortCandidate& a, const PortCandidate& b) {
        if (a.score != b.score) return a.score > b.score;
        return a.port < b.port;
    });

    for (const auto& candidate : candidates) {
        DetectedEndpoint endpoint{candidate.host, candidate.port};
        // A recent failure for this process and endpoint skips both probes.
        if (context.cache.probeFailedRecently(process, endpoint)) {
            logf("[PortDetect] PID {} endpoint {}:{} failed the checks recently; not probed again", pid, candidate.host,
                 candidate.port);
            continue;
        }
        if (context.prober.isHttpServer(candidate.host, candidate.port, kHttpProbeTimeout)) {
            logf("[PortDetect] PID {} endpoint {}:{} is a web server; skipped", pid, candidate.host, candidate.port);
            // A web server is recorded as a failure too, so the next scan skips it through the
            // cache check above.
            context.cache.rememberProbeFailure(process, endpoint);
            continue;
        }
        auto status = context.prober.probeMinecraftJavaStatus(candidate.host, candidate.port, kMinecraftStatusTimeout);
        if (status) {
            logf("[PortDetect] PID {} endpoint {}:{} answered the Minecraft status request", pid, candidate.host,
                 candidate.port);
            // The first candidate that answers wins; the later ones are not probed.
            return endpoint;
        }
        logf("[PortDetect] Minecraft status rejected PID {} endpoint {}:{}: {}", pid, candidate.host, candidate.port,
             status.errorText());
        context.cache.rememberProbeFailure(process, endpoint);
    }
    return errorf("no endpoint passed Minecraft status check for PID {}", pid);
}

bool minecraftServerHasVoiceChatFiles(std::string_view dir) {
    // Only blanks are trimmed from the folder here.
    std::string folder = text::trim(dir);
    if (folder.empty()) return false;
    // With an error code, a path that cannot be checked counts as absent instead of throwing.
    std::error_code ec;
    std::filesystem::path base(folder);
    // The plugins layout is checked first, then the config layout; either one is enough.
    return std::filesystem::exists(base / "plugins" / "voicechat" / "voicechat-server.properties", ec) ||
           std::filesystem::exists(base / "config" / "voicechat" / "voicechat-server.properties", ec);
}

std::vector<ProcessPort> findMinecraftJavaAdditionalPorts(const std::vector<ProcessSocket>& sockets, int pid,
                                                          std::string_view dir) {
    std::vector<ProcessPort> ports;
    // Owner 0 counts as this process, as in the Bedrock endpoint search.
    auto owned = [pid](const ProcessSocket& s) { return s.ownerPid == pid || s.ownerPid == 0; };

    // The Geyser port is the UDP socket with the best Bedrock port score: 19132 beats 19133, which
    // beats any other port in 19130-19140.
    const ProcessSocket* geyser = nullptr;
    int best = 0;
    for (const auto& socket : sockets) {
        if (socket.type != kSocketUdp || !owned(socket)) continue;
        int score = minecraftBedrockPortScore(socket.localPort);
        if (score > best) {
            best = score;
            geyser = &socket;
        }
    }
    if (geyser) {
        ports.push_back({"Bedrock", "udp", normalizeDetectedHost(geyser->localAddress), geyser->localPort});
        logf("[GameDetect] PID {} Geyser port {}", pid, geyser->localPort);
    }
    // Only the first UDP socket on the voice-chat port is reported, placed after the Bedrock entry
    // when both exist.
    if (minecraftServerHasVoiceChatFiles(dir)) {
        for (const auto& socket : sockets) {
            if (socket.type == kSocketUdp && owned(socket) && socket.localPort == kVoiceChatPort) {
                ports.push_back({"Voice Chat", "udp", normalizeDetectedHost(socket.localAddress), kVoiceChatPort});
                logf("[GameDetect] PID {} voice chat port {}", pid, kVoiceChatPort);
                break;
            }
        }
    }
    return ports;
}

}  // namespace tarnwick
