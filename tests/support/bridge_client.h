#pragma once
// A client of the interface bridge for tests, as a browser would talk to it: HTTP requests with chosen headers
// and the bridge's WebSocket (Beast's client). Every wait is bounded.

#include "core/json.h"
#include "core/result.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tarnwick::testing {

using Headers = std::vector<std::pair<std::string, std::string>>;

struct HttpAnswer {
    int status = 0;
    Headers headers;
    std::string body;
    // The first header of that name (case-insensitive), or "".
    std::string header(std::string_view name) const;
};

// One GET (or another method) to 127.0.0.1:port. Host is "127.0.0.1:PORT" unless `headers` names one.
HttpAnswer httpRequest(int port, const std::string& target, const Headers& headers = {},
                       const std::string& method = "GET");

class BridgeSocket {
public:
    // Connects to /bridge (or `target`) and upgrades; the error names the refusal's status ("status 403").
    static Result<std::unique_ptr<BridgeSocket>> open(int port, const Headers& headers,
                                                      const std::string& target = "/bridge");
    ~BridgeSocket();

    bool sendText(const std::string& text);
    bool sendBinary(const std::string& bytes);
    // The next message's text, or nothing when none arrives in time or the socket closed.
    std::optional<std::string> receive(std::chrono::milliseconds timeout = std::chrono::seconds(20));
    // Sends one call and returns the next message.
    std::optional<std::string> call(const std::string& message);
    void close();

    struct Impl;

private:
    explicit BridgeSocket(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace tarnwick::testing
