/*
 * Reads key/value files in the Java properties style and applies the Minecraft server's address,
 * port, message of the day and player limit to a scenario's first TCP listener. readProperties
 * also reads the runtime's release file in java_version.cpp. main calls applyServerProperties
 * after personality and before the scenario file, so scenario keys win over these.
 */
#include "server_properties.h"

#include <fstream>
#include <stdexcept>

namespace fakegame {

namespace {

constexpr int kDefaultMinecraftPort = 25565;

std::string trimmedLeft(const std::string& text) {
    auto start = text.find_first_not_of(" \t\f");
    return start == std::string::npos ? std::string() : text.substr(start);
}

// Drops the backslash of an escaped character; what Minecraft writes needs no more (`\:` in addresses, `\=`).
std::string unescaped(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A trailing lone backslash is kept, and "a\:b" becomes "a:b".
        if (text[i] == '\\' && i + 1 < text.size()) ++i;
        out += text[i];
    }
    return out;
}

}  // namespace

// A file that cannot be opened yields an empty map, because the read loop never runs. The key ends
// at the first unescaped '=', ':', space or tab; one separator and the whitespace around it are
// then dropped. For example, "server-port = 25566" gives key "server-port" and value "25566".
// Lines ending in a backslash are not joined to the next, and a repeated key keeps its last value.
std::map<std::string, std::string> readProperties(const std::filesystem::path& file) {
    std::map<std::string, std::string> properties;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        line = trimmedLeft(line);
        if (line.empty() || line[0] == '#' || line[0] == '!') continue;
        std::size_t end = 0;
        while (end < line.size() && line[end] != '=' && line[end] != ':' && line[end] != ' ' && line[end] != '\t') {
            // Skipping the escaped character keeps "a\=b=c" as key "a=b"; a line ending in a
            // backslash lets end pass the size, hence the min below.
            if (line[end] == '\\') ++end;
            ++end;
        }
        std::string key = unescaped(line.substr(0, std::min(end, line.size())));
        std::string rest = end < line.size() ? trimmedLeft(line.substr(end)) : std::string();
        if (!rest.empty() && (rest[0] == '=' || rest[0] == ':')) rest = trimmedLeft(rest.substr(1));
        properties[key] = unescaped(rest);
    }
    return properties;
}

void applyServerProperties(Scenario& scenario, const std::filesystem::path& folder) {
    auto file = folder / "server.properties";
    if (!std::filesystem::is_regular_file(file) || scenario.tcp.empty()) return;
    auto properties = readProperties(file);
    auto value = [&](const std::string& key) {
        auto it = properties.find(key);
        return it == properties.end() ? std::string() : it->second;
    };
    TcpListener& game = scenario.tcp.front();
    game.host = value("server-ip").empty() ? "0.0.0.0" : value("server-ip");
    game.port = value("server-port").empty() ? kDefaultMinecraftPort : std::stoi(value("server-port"));
    if (game.port < 0 || game.port > 65535) throw std::runtime_error("server-port out of range");
    if (game.minecraftStatus) {
        // "motd" replaces the whole description object, and neither key is applied when the
        // listener has no status document.
        if (!value("motd").empty()) (*game.minecraftStatus)["description"] = {{"text", value("motd")}};
        if (!value("max-players").empty()) (*game.minecraftStatus)["players"]["max"] = std::stoi(value("max-players"));
    }
}

}  // namespace fakegame
