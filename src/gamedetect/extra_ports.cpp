/*
 * Derives the extra query ports of Rust and Valheim from the game port and, for Rust, from convars
 * on the command line.
 */
#include "gamedetect/extra_ports.h"

#include "gamedetect/game_definition.h"

#include <re2/re2.h>

#include <algorithm>
#include <charconv>

namespace tarnwick {

std::optional<int> extractRustConvarPort(std::string_view commandLine, std::string_view name) {
    // The name is quoted, so its dots match literally; the digits must follow a "+" plus the name
    // and then blanks or "=".
    auto regex = compilePattern(R"((?i)\+)" + quoteRegex(name) + R"((?:\s+|=)(\d+))");
    if (!regex) return std::nullopt;
    auto digits = patternCapture(*regex, commandLine, 1);
    if (!digits) return std::nullopt;
    int port = 0;
    auto [end, error] = std::from_chars(digits->data(), digits->data() + digits->size(), port);
    if (error != std::errc{} || port < 1 || port > 65535) return std::nullopt;
    return port;
}

std::vector<ProcessPort> findRustAdditionalPorts(std::string_view commandLine, const std::string& host, int port) {
    int queryPort = 0;
    if (auto configured = extractRustConvarPort(commandLine, "server.queryport")) {
        queryPort = *configured;
    } else {
        // For example, game port 28015 with "+rcon.port 28016" gives 28017; without rcon.port it
        // gives 28016.
        queryPort = std::max(port, extractRustConvarPort(commandLine, "rcon.port").value_or(port)) + 1;
    }
    // A configured query port equal to the game port, or a derived one past 65535, yields no extra
    // port.
    if (queryPort < 1 || queryPort > 65535 || queryPort == port) return {};
    return {ProcessPort{"Query", "udp", host, queryPort}};
}

std::vector<ProcessPort> findValheimAdditionalPorts(const std::string& host, int port) {
    // Port 65535 has no next port, so nothing is returned.
    if (port < 1 || port + 1 > 65535) return {};
    return {ProcessPort{"Query", "udp", host, port + 1}};
}

}  // namespace tarnwick
