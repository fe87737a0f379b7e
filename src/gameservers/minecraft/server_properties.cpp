/*
 * Reads, checks and writes a server's settings in its server.properties file. Reading lays the
 * file's known keys over the defaults, and a value that does not parse leaves that default in
 * place. Writing validates first, then re-reads the file and rewrites only the lines of the known
 * keys, so comments, unknown keys and their order survive. The encoding migration looks only at
 * the first "motd" line and writes the file only when the line's escaped form differs from what is
 * stored.
 */
#include "gameservers/minecraft/server_properties.h"

#include "core/text.h"
#include "gameservers/minecraft/java_properties.h"
#include "gameservers/minecraft/properties_file.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <map>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace tarnwick {

namespace fs = std::filesystem;

namespace {

constexpr const char* kFileName = "server.properties";

// Only these exact spellings count. A value such as "yes" or " true" gives nullopt, and the caller
// then keeps the default.
std::optional<bool> parseBool(std::string_view value) {
    for (std::string_view yes : {"1", "t", "T", "true", "TRUE", "True"}) {
        if (value == yes) return true;
    }
    for (std::string_view no : {"0", "f", "F", "false", "FALSE", "False"}) {
        if (value == no) return false;
    }
    return std::nullopt;
}

// Decimal with an optional sign, nothing else around it.
std::optional<int> parseInt(std::string_view value) {
    // std::from_chars rejects a leading '+', so one '+' is stripped here. "+-5" is refused
    // because, once the '+' is gone, from_chars would accept "-5".
    if (!value.empty() && value[0] == '+') {
        value.remove_prefix(1);
        if (!value.empty() && value[0] == '-') return std::nullopt;
    }
    int parsed = 0;
    auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), parsed);
    // Trailing text ("12abc") and values outside int (from_chars reports result_out_of_range) are
    // refused. So is an empty string, which from_chars sees as invalid_argument.
    if (error != std::errc() || end != value.data() + value.size()) return std::nullopt;
    return parsed;
}

const char* boolText(bool value) { return value ? "true" : "false"; }

bool oneOf(const std::string& value, std::initializer_list<std::string_view> allowed) {
    for (auto candidate : allowed) {
        if (value == candidate) return true;
    }
    return false;
}

}  // namespace

MinecraftServerProperties defaultMinecraftServerProperties(const std::string& defaultMotd) {
    MinecraftServerProperties properties;
    properties.MOTD = defaultMotd;
    return properties;
}

Result<MinecraftServerProperties> readMinecraftServerProperties(const fs::path& folder, const std::string& defaultMotd) {
    auto file = readServerPropertiesFile(folder / kFileName);
    if (!file) return file.error();
    MinecraftServerProperties properties = defaultMinecraftServerProperties(defaultMotd);
    const auto& values = file->values;
    // Returns a pointer into `values`, which lives in `file` until the function returns. It is
    // null when the key is absent, so absent keys keep their defaults.
    const auto value = [&](const char* key) -> const std::string* {
        auto it = values.find(key);
        return it == values.end() ? nullptr : &it->second;
    };
    const auto takeBool = [&](const char* key, bool& out) {
        if (const auto* v = value(key)) {
            if (auto parsed = parseBool(*v)) out = *parsed;
        }
    };
    const auto takeInt = [&](const char* key, int& out) {
        if (const auto* v = value(key)) {
            if (auto parsed = parseInt(*v)) out = *parsed;
        }
    };
    // Text keys are taken unchecked, even when empty. An invalid difficulty or game mode read here
    // is only caught by validation at write time.
    const auto takeText = [&](const char* key, std::string& out) {
        if (const auto* v = value(key)) out = *v;
    };
    takeBool("online-mode", properties.OnlineMode);
    takeInt("max-players", properties.MaxPlayers);
    takeText("difficulty", properties.Difficulty);
    takeText("gamemode", properties.GameMode);
    takeBool("pvp", properties.PVP);
    takeBool("allow-flight", properties.AllowFlight);
    takeBool("white-list", properties.WhiteList);
    takeBool("enable-command-block", properties.EnableCommandBlock);
    takeInt("spawn-protection", properties.SpawnProtection);
    takeInt("view-distance", properties.ViewDistance);
    takeInt("simulation-distance", properties.SimulationDistance);
    takeText("motd", properties.MOTD);
    return properties;
}

Status validateMinecraftServerProperties(const MinecraftServerProperties& p) {
    // The checks run in a fixed order and the first broken one is returned. With MaxPlayers 0 and
    // difficulty "x", only the player-count error is reported.
    if (p.MaxPlayers < 1 || p.MaxPlayers > 1000) return makeError("max players must be between 1 and 1000");
    if (p.SpawnProtection < 0 || p.SpawnProtection > 1000) {
        return makeError("spawn protection must be between 0 and 1000");
    }
    if (p.ViewDistance < 2 || p.ViewDistance > 32) return makeError("view distance must be between 2 and 32");
    if (p.SimulationDistance < 2 || p.SimulationDistance > 32) {
        return makeError("simulation distance must be between 2 and 32");
    }
    if (!oneOf(p.Difficulty, {"peaceful", "easy", "normal", "hard"})) return makeError("invalid difficulty");
    if (!oneOf(p.GameMode, {"survival", "creative", "adventure", "spectator"})) return makeError("invalid game mode");
    if (p.MOTD.size() > 200) return makeError("MOTD is too long");
    return {};
}

Status writeMinecraftServerPropertiesWithPort(const fs::path& folder, int port, const MinecraftServerProperties& p) {
    // Validation comes before any file access, so invalid settings leave the file untouched.
    if (auto valid = validateMinecraftServerProperties(p); !valid) return valid;
    const fs::path path = folder / kFileName;
    auto file = readServerPropertiesFile(path);
    if (!file) return file.error();

    // In the order keys without a line are appended.
    std::vector<std::pair<std::string, std::string>> wanted;
    // With a port of 0 or below, no "server-port" is written and an existing line keeps its value.
    if (port > 0) wanted.emplace_back("server-port", std::to_string(port));
    wanted.emplace_back("online-mode", boolText(p.OnlineMode));
    wanted.emplace_back("max-players", std::to_string(p.MaxPlayers));
    wanted.emplace_back("difficulty", p.Difficulty);
    wanted.emplace_back("gamemode", p.GameMode);
    wanted.emplace_back("pvp", boolText(p.PVP));
    wanted.emplace_back("allow-flight", boolText(p.AllowFlight));
    wanted.emplace_back("white-list", boolText(p.WhiteList));
    wanted.emplace_back("enable-command-block", boolText(p.EnableCommandBlock));
    wanted.emplace_back("spawn-protection", std::to_string(p.SpawnProtection));
    wanted.emplace_back("view-distance", std::to_string(p.ViewDistance));
    wanted.emplace_back("simulation-distance", std::to_string(p.SimulationDistance));
    wanted.emplace_back("motd", encodeJavaPropertyValue(p.MOTD));

    std::map<std::string, bool> written;
    std::vector<std::string> lines = std::move(file->lines);
    // Every line with a known key is replaced, including a second line for the same key. Lines
    // without a key and lines with unknown keys are kept as they are.
    for (auto& line : lines) {
        auto key = propertyLineKey(line);
        if (!key) continue;
        for (const auto& [name, value] : wanted) {
            if (*key == name) {
                line = name + "=" + value;
                written[name] = true;
                break;
            }
        }
    }
    for (const auto& [name, value] : wanted) {
        // `written` is a std::map, so operator[] gives false for a key never replaced, and that
        // key is appended in the order of `wanted`.
        if (!written[name]) lines.push_back(name + "=" + value);
    }
    return writeServerPropertiesLines(path, lines);
}

Result<bool> migrateMinecraftServerPropertiesEncoding(const fs::path& folder) {
    const fs::path path = folder / kFileName;
    auto file = readServerPropertiesFile(path);
    if (!file) return file.error();
    for (auto& line : file->lines) {
        auto key = propertyLineKey(line);
        if (!key || *key != "motd") continue;
        // The stored value is the text after the first '=', trimmed. It is decoded and then
        // re-encoded, so text already in escaped form comes back unchanged.
        const std::string stored = text::trim(std::string_view(line).substr(line.find('=') + 1));
        const std::string escaped = encodeJavaPropertyValue(decodeJavaPropertyValue(stored));
        // If the stored text is already in escaped form, nothing is written and false is returned.
        if (escaped == stored) return false;
        line = "motd=" + escaped;
        if (auto written = writeServerPropertiesLines(path, file->lines); !written) return written.error();
        return true;
    }
    // Reached when no line has the key "motd"; the file is not written.
    return false;
}

}  // namespace tarnwick
