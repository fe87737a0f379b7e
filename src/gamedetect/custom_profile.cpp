/*
 * Turns user-entered forward profiles into the shapes the rest of the program uses.
 * normalizeCustomForwardProfile trims fields and fills in defaults, and
 * validateCustomForwardProfile checks the result. The converters then build either a detection
 * record for an automatic profile or an already-running status for a manual one. Ids and
 * timestamps come from a time point the caller passes in.
 */
#include "gamedetect/custom_profile.h"

#include "core/text.h"
#include "gamedetect/game_definition.h"
#include "platform/executable_icon.h"

#include <fmt/chrono.h>

#include <algorithm>
#include <filesystem>

namespace tarnwick {

std::string normalizeProtocol(std::string_view value) {
    // Trimmed and lowercased before the comparison, so " UDP " gives "udp". Anything else, such as
    // "sctp", gives empty, and each caller picks its own fallback.
    std::string protocol = text::toLower(text::trim(value));
    if (protocol == "tcp" || protocol == "udp") return protocol;
    return {};
}

CustomForwardProfile normalizeCustomForwardProfile(CustomForwardProfile profile) {
    profile.ID = text::trim(profile.ID);
    profile.Name = text::trim(profile.Name);
    profile.Mode = text::trim(profile.Mode);
    // An empty mode becomes "manual". Any other text is kept as it is and left for validation to
    // accept or reject.
    if (profile.Mode.empty()) profile.Mode = "manual";
    profile.Protocol = normalizeProtocol(profile.Protocol);
    if (profile.Protocol.empty()) profile.Protocol = "tcp";
    // Only the file name: a folder typed or chosen with it says nothing about the process.
    std::string process = text::trim(profile.ProcessName);
    // Backslashes become slashes first, so a Windows path like "C:\games\srv.exe" still yields
    // "srv.exe" when it is parsed on Linux.
    std::replace(process.begin(), process.end(), '\\', '/');
    profile.ProcessName = std::filesystem::path(process).filename().string();
    profile.Icon = text::trim(profile.Icon);
    for (std::size_t i = 0; i < profile.Ports.size(); ++i) {
        auto& port = profile.Ports[i];
        port.ID = text::trim(port.ID);
        // A blank port id is numbered by position from one, so the third port gets "port-3".
        if (port.ID.empty()) port.ID = "port-" + std::to_string(i + 1);
        port.Label = text::trim(port.Label);
        port.Protocol = normalizeProtocol(port.Protocol);
        // A port without a valid protocol inherits the profile's protocol. That protocol was
        // already defaulted to "tcp" above, so this step must stay after that one.
        if (port.Protocol.empty()) port.Protocol = profile.Protocol;
        port.Host = text::trim(port.Host);
        if (port.Host.empty()) port.Host = "127.0.0.1";
    }
    return profile;
}

Status validateCustomForwardProfile(const CustomForwardProfile& profile) {
    if (profile.Name.empty()) return makeError("profile name is required");
    if (profile.Mode != "autoDetect" && profile.Mode != "manual") return makeError("invalid profile mode");
    if (profile.Mode == "autoDetect" && profile.ProcessName.empty()) return makeError("process name is required");
    if (profile.Ports.empty()) return makeError("at least one port is required");
    for (const auto& port : profile.Ports) {
        // The local port must be 1–65535. The external port may also be 0, which means any port.
        if (port.Port < 1 || port.Port > 65535) return makeError("invalid local port");
        if (port.RemotePort < 0 || port.RemotePort > 65535) return makeError("invalid external port");
        if (port.Protocol != "tcp" && port.Protocol != "udp") return makeError("invalid protocol");
    }
    return {};
}

std::string nextCustomProfileID(std::string_view name, std::chrono::system_clock::time_point now) {
    std::string lower = text::toLower(text::trim(name));
    std::string slug;
    bool pendingHyphen = false;
    for (char c : lower) {
        // Only ASCII letters and digits are kept. Each run of other characters becomes one hyphen,
        // and only between kept characters, so "  My Server!! 2 " gives "my-server-2".
        bool keep = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        if (!keep) {
            pendingHyphen = true;
            continue;
        }
        if (pendingHyphen && !slug.empty()) slug += '-';
        pendingHyphen = false;
        slug += c;
    }
    if (slug.empty()) slug = "profile";
    // Two ids made from the same name differ as long as they were made at different instants:
    // "custom-my-server-<nanoseconds>".
    auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count();
    return fmt::format("custom-{}-{}", slug, nanos);
}

std::string formatProfileTime(std::chrono::system_clock::time_point time) {
    // to_time_t drops the fraction of a second, so the text is whole seconds in UTC with a literal
    // Z.
    return fmt::format("{:%Y-%m-%dT%H:%M:%S}Z", fmt::gmtime(std::chrono::system_clock::to_time_t(time)));
}

GameConfig customProfileToGameConfig(const CustomForwardProfile& profile) {
    // Normalised again here because this function does not require that the profile went through
    // normalizeCustomForwardProfile.
    std::string protocol = normalizeProtocol(profile.Protocol);
    if (protocol.empty()) protocol = "tcp";

    GameConfig game;
    game.ID = profile.ID;
    game.Name = profile.Name;
    game.Enabled = profile.Enabled;
    game.Protocol = protocol;
    game.AutoDetect = true;
    for (const auto& port : profile.Ports) game.DefaultPorts.push_back({port.Port, port.Protocol});
    // Stable, so ports with the same number keep their input order. With no ports at all, 25565
    // with the profile's protocol is added so that front() below always has an element.
    std::stable_sort(game.DefaultPorts.begin(), game.DefaultPorts.end(),
                     [](const PortConfig& a, const PortConfig& b) { return a.Port < b.Port; });
    if (game.DefaultPorts.empty()) game.DefaultPorts.push_back({25565, protocol});
    for (std::size_t i = 0; i < profile.Ports.size(); ++i) {
        game.Ports.PriorityRules.push_back(
            {profile.Ports[i].Port, std::nullopt, 100 - static_cast<int>(i), "custom profile port"});
    }

    std::string process = text::trim(profile.ProcessName);
    std::replace(process.begin(), process.end(), '\\', '/');
    std::filesystem::path file = std::filesystem::path(process).filename();
    std::string name = file.string();
    std::string stem = file.stem().string();
    // A process name such as "MyServer.exe" gives the exact name, the indicators "myserver.exe"
    // and "myserver", and a quoted regex. An empty name leaves all of these empty.
    if (!name.empty()) {
        game.ProcessNames = {name};
        game.Cmdline.Indicators = {text::toLower(name), text::toLower(stem)};
        game.Cmdline.StrongIndicators = {text::toLower(name), text::toLower(stem)};
        game.Cmdline.RegexPatterns = {quoteRegex(name)};
    }
    game.WorkingDir.UseCwd = true;
    game.WorkingDir.UseExeDir = true;
    // The fallback is the lowest port number, because of the sort above, not the first port
    // listed.
    game.Ports.FallbackPort = game.DefaultPorts.front().Port;
    game.Ports.PreferredProtocol = protocol;
    game.Scoring = {35, 10, 0, 20, 0, 10, 25};
    return game;
}

GameStatusEvent customManualProfileToStatusEvent(const CustomForwardProfile& profile) {
    GameStatusEvent event;
    event.IsRunning = true;
    event.DetectedHost = "127.0.0.1";
    if (!profile.Ports.empty()) {
        std::string host = text::trim(profile.Ports.front().Host);
        if (!host.empty()) event.DetectedHost = host;
        event.DetectedPort = profile.Ports.front().Port;
    }
    // The main port's own protocol is what is forwarded; the profile's is only the default for new ports.
    if (!profile.Ports.empty()) event.Protocol = normalizeProtocol(profile.Ports.front().Protocol);
    if (event.Protocol.empty()) event.Protocol = normalizeProtocol(profile.Protocol);
    if (event.Protocol.empty()) event.Protocol = "tcp";
    event.GameName = profile.Name;
    event.GameID = profile.ID;
    // Nothing was detected: a process name is shown only when the user gave one.
    event.ProcessName = profile.ProcessName;
    // Starts at index 1 because the first port is already the detected one. An extra port with a
    // blank host uses the main host.
    for (std::size_t i = 1; i < profile.Ports.size(); ++i) {
        const auto& port = profile.Ports[i];
        std::string host = text::trim(port.Host);
        event.AdditionalPorts.push_back(
            {port.Label, port.Protocol, host.empty() ? event.DetectedHost : host, port.Port});
    }
    return event;
}

CustomExecutableInfo customExecutableInfo(const std::string& path) {
    CustomExecutableInfo info;
    info.Path = path;
    std::filesystem::path file(path);
    info.ProcessName = file.filename().string();
    std::string display = file.stem().string();
    // "my_game-server.x86_64" has the stem "my_game-server" and is displayed as "my game server".
    // A stem made only of these characters falls back to the file name.
    std::replace(display.begin(), display.end(), '_', ' ');
    std::replace(display.begin(), display.end(), '-', ' ');
    display = text::trim(display);
    info.DisplayName = display.empty() ? info.ProcessName : display;
    info.IconDataURL = executableIconDataURL(path);
    return info;
}

}  // namespace tarnwick
