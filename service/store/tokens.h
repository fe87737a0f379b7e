#pragma once
// Access tokens for relays with their public ports.

#include "store/database.h"

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tarnwickd {

struct PortGrant {
    std::string protocol;  // "tcp" or "udp"
    int port = 0;
    std::string clientAddress;  // "HOST:PORT" the user meant the port for; empty when not said
    bool operator==(const PortGrant&) const = default;
};

struct TokenRecord {
    std::int64_t id = 0;
    std::int64_t createdAt = 0;
    std::int64_t userId = 0;
    std::string token;
    std::string relayId;
    std::int64_t expiresAt = 0;  // Unix seconds
    std::vector<PortGrant> ports;
};

// A token asked for: its relay, its ports (port 0: any free one), its lifetime, and the plan's port limit that
// the user's ports must keep after it.
struct TokenRequest {
    std::string relayId;
    std::vector<PortGrant> ports;
    std::int64_t lifetimeSeconds = 0;
    std::int64_t maxPorts = 0;
};

struct TokenGrant {
    enum class Refusal { None, PortLimit, PortInUse, NoFreePort };
    Refusal refusal = Refusal::None;
    std::optional<TokenRecord> record;  // when granted
    PortGrant conflict;                 // PortInUse, NoFreePort: the port asked for
};

// A free port of the protocol outside `taken`, or 0 when there is none.
using FreePortFinder = std::function<int(const std::string& protocol, const std::set<int>& taken)>;

class TokenStore {
public:
    explicit TokenStore(Database& db) : db_(db) {}

    // Checks the plan's limit and every port and takes them, all in one transaction: two requests at the same time
    // can neither share a port nor together pass the limit. A live port belongs to one token only (the database
    // holds one claim per relay, protocol and port).
    TokenGrant grant(std::int64_t userId, const TokenRequest& request, const FreePortFinder& findFree);
    // A token whose ports were chosen already (the demo tunnel); a port another live token holds throws.
    TokenRecord create(std::int64_t userId, const std::string& relayId, const std::vector<PortGrant>& ports,
                       std::int64_t lifetimeSeconds, const std::string& name = "");
    std::optional<TokenRecord> findByToken(const std::string& token);
    std::optional<TokenRecord> findByName(std::int64_t userId, const std::string& name);
    void replacePorts(std::int64_t tokenId, const std::vector<PortGrant>& ports);
    void extend(std::int64_t tokenId, std::int64_t expiresAt);
    std::vector<TokenRecord> listForUser(std::int64_t userId);
    // False when the user has no such token.
    bool remove(std::int64_t userId, std::int64_t tokenId);
    // Whether the relay's public port is held: by a live token, or by a tunnel still up on it.
    bool portTaken(const std::string& relayId, const std::string& protocol, int port);
    // Every public port of the protocol that is held on the relay.
    std::set<int> reservedPorts(const std::string& relayId, const std::string& protocol);
    // The public ports the user holds: those of live tokens and those of tunnels still up, each counted once. A
    // tunnel keeps its ports while it is up, whatever became of its token.
    std::int64_t portsHeld(std::int64_t userId);

private:
    std::optional<TokenRecord> load(const std::vector<DbRow>& rows);
    // Inside a transaction: the token, its ports and their claims.
    TokenRecord insertLocked(std::int64_t userId, const std::string& relayId, const std::vector<PortGrant>& ports,
                             std::int64_t lifetimeSeconds, const std::string& name);
    void claimLocked(std::int64_t tokenId, const std::string& relayId, const std::vector<PortGrant>& ports);
    Database& db_;
};

std::int64_t unixNow();

}  // namespace tarnwickd
