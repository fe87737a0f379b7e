#pragma once
// The tunnel sessions the relays record: who connected with which token, the public ports the relay opened for
// it, the traffic carried, and the ping reports clients send about them.

#include "store/database.h"
#include "store/tokens.h"

#include <optional>
#include <string>
#include <vector>

namespace tarnwickd {

struct SessionPort {
    std::int64_t id = 0;  // the row of this port; one session record of the API per port
    std::string protocol;
    int port = 0;
    std::string clientAddress;  // the client's local target, HOST:PORT
};

struct SessionRecord {
    std::int64_t id = 0;
    std::int64_t tokenId = 0;
    std::int64_t userId = 0;
    std::string relayId;
    std::string clientInfo;  // the client's JSON line
    std::int64_t startedAt = 0;
    std::optional<std::int64_t> endedAt;
    std::int64_t bytesSent = 0;      // from the client to visitors
    std::int64_t bytesReceived = 0;  // from visitors to the client
    std::int64_t lastActivityAt = 0;
    std::vector<SessionPort> ports;
};

struct SessionFilter {
    std::optional<std::string> relayId;
    bool activeOnly = false;
};

struct SessionPing {
    std::string sessionId;
    std::optional<std::int64_t> pingMs;
    bool reachable = false;
    std::string error;
    std::string measuredAt;
    std::string source;
};

class SessionStore {
public:
    explicit SessionStore(Database& db) : db_(db) {}

    std::int64_t start(const TokenRecord& token, const std::string& clientInfo, const std::vector<SessionPort>& ports);
    // The traffic totals of a live session so far.
    void recordTraffic(std::int64_t sessionId, std::int64_t bytesSent, std::int64_t bytesReceived);
    void end(std::int64_t sessionId);
    // Sessions left open by a previous run: their relays are gone.
    void endAllOpen();

    std::vector<SessionRecord> list(std::int64_t userId, const SessionFilter& filter);
    std::optional<SessionRecord> find(std::int64_t userId, std::int64_t sessionId);
    std::int64_t addPing(std::int64_t userId, const SessionPing& ping);

private:
    Database& db_;
};

// "sess-<id>", the session id the API shows; nothing when the text is not one.
std::string sessionIdText(std::int64_t id);
std::optional<std::int64_t> parseSessionId(const std::string& text);

}  // namespace tarnwickd
