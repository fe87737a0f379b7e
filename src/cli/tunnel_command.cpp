/*
 * Implements `tarnwick tunnel`. It reads the token, parses the relay and forward texts, and
 * connects a ProxyService with CLI client info and the relay trust settings. It prints one JSON
 * line describing the acknowledged ports, then waits until a termination signal arrives or the
 * status handler reports that the tunnel ended. On an interrupt it exits 0; otherwise it exits 1
 * with the stored error.
 */
#include "cli/tunnel_command.h"

#include "cli/wait_for_signal.h"
#include "connection/client_info.h"
#include "core/build_settings.h"
#include "core/json.h"
#include "core/log.h"
#include "core/net/io_runtime.h"
#include "core/text.h"
#include "platform/system_info.h"
#include "tunnel/proxy_service.h"

#include <iostream>
#include <mutex>
#include <thread>

namespace tarnwick::cli {

namespace {

// Takes exactly four colon-separated fields. For example, "TCP:25565:localhost:25565" gives
// protocol "tcp", public port 25565 and target localhost:25565. A local host that itself contains
// colons yields more than four fields and is rejected.
Result<ForwardConfig> parseForward(const std::string& text) {
    auto parts = text::split(text, ':');
    if (parts.size() != 4) return errorf("--forward {}: expected PROTO:PUBLIC_PORT:LOCAL_HOST:LOCAL_PORT", text);
    ForwardConfig config;
    config.Protocol = text::toLower(text::trim(parts[0]));
    config.ClientHost = text::trim(parts[2]);
    try {
        config.ServerPort = std::stoi(parts[1]);
        config.ClientPort = std::stoi(parts[3]);
    } catch (...) {
        return errorf("--forward {}: ports must be numbers", text);
    }
    if (auto valid = validateForwardConfig(config); !valid) return wrapError("--forward " + text, valid.error());
    // Each forward gets its own ID after it passes validation.
    config.ID = generateID();
    return config;
}

// Splits at the last colon, so "[::1]:7000" gives host "::1" and port 7000; the brackets are
// stripped only when something lies between them.
Result<std::pair<std::string, int>> parseRelay(const std::string& text) {
    auto colon = text.rfind(':');
    // A colon at position 0 would leave the host empty.
    if (colon == std::string::npos || colon == 0) return errorf("--relay {}: expected HOST:PORT", text);
    try {
        int port = std::stoi(text.substr(colon + 1));
        // A port out of range throws into the same catch as a failed stoi, so both give one
        // message.
        if (port < 1 || port > 65535) throw std::out_of_range("port");
        std::string host = text.substr(0, colon);
        if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
        return std::pair{host, port};
    } catch (...) {
        return errorf("--relay {}: the port must be 1..65535", text);
    }
}

int fail(const std::string& message) {
    log::flush();  // the error is the last line
    std::cerr << "tarnwick tunnel: " << message << std::endl;
    return 1;
}

}  // namespace

int runTunnelCommand(TunnelCommandOptions options) {
    // Only the first line of standard input is read, and it is trimmed.
    if (options.tokenFromStdin) {
        std::getline(std::cin, options.token);
        options.token = text::trim(options.token);
    }
    if (options.token.empty()) return fail("a token is required (--token or --token-stdin)");
    auto relay = parseRelay(options.relay);
    if (!relay) return fail(relay.errorText());
    std::vector<ForwardConfig> forwards;
    for (const auto& text : options.forwards) {
        auto forward = parseForward(text);
        if (!forward) return fail(forward.errorText());
        forwards.push_back(*forward);
    }
    auto normalized = normalizeForwardConfigs(forwards);
    if (!normalized) return fail(normalized.errorText());

    IoRuntime runtime;
    // The status handler writes these; they outlive the service, whose destructor waits for a report in progress.
    std::mutex mu;
    std::optional<Error> failure;
    std::stop_source stopWaiting;
    ProxyService proxy(runtime);
    LinuxSystemInfo system(processEnvironment());
    proxy.SetClientInfo({{"client_os", system.osName()},
                         {"client_arch", system.arch()},
                         {"client_version", build::AppVersion},
                         {"client_type", "cli"},
                         {"client_purpose", chooseClientPurpose({}, std::nullopt, "")},
                         {"client_name", "Tarnwick Client"},
                         {"client_os_version", system.osVersion()}});
    // An explicit --ca-file takes precedence over the TARNWICK_CA_FILE environment variable.
    std::string caFile = options.caFile.empty() ? processEnvironment()("TARNWICK_CA_FILE") : options.caFile;
    proxy.SetTrust(RelayTrust{caFile, options.certificateSha256});

    // Any status report is treated as the end of the tunnel: the handler stores the error and
    // releases the wait. It runs on another thread, so it takes the lock.
    proxy.SetStatusHandler([&](const ConnectionStatus&, const Error& error) {
        std::lock_guard lock(mu);
        failure = error;
        stopWaiting.request_stop();
    });

    if (auto connected = proxy.Connect(relay->first, relay->second, options.token); !connected) {
        return fail(connected.errorText());
    }
    if (auto acknowledged = proxy.SendPortConfig(*normalized); !acknowledged) return fail(acknowledged.errorText());

    // For example:
    // {"relay":"relay.example:7000","ports":[{"protocol":"tcp","port":25565,"target":"localhost:25565"}]}.
    OrderedJson ready;
    ready["relay"] = options.relay;
    ready["ports"] = OrderedJson::array();
    for (const auto& forward : *normalized) {
        ready["ports"].push_back(OrderedJson{{"protocol", forward.Protocol},
                                             {"port", forward.ServerPort},
                                             {"target", forward.ClientHost + ":" + std::to_string(forward.ClientPort)}});
    }
    std::cout << ready.dump() << std::endl;

    // If the wait ended without a signal, the status handler fired, and `failure` holds its error.
    bool interrupted = waitForTerminationSignal(stopWaiting.get_token());
    proxy.Disconnect();
    if (interrupted) return 0;
    std::lock_guard lock(mu);
    return fail(failure ? failure->message : "tunnel ended");
}

}  // namespace tarnwick::cli
