#pragma once
// Access tokens for relays with their public ports.

#include "store/database.h"

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tarnwickd {

struct PortGrant {
    std::string protocol;  // "tcp" or "udp"
    int port = 0;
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

class TokenStore {
public:
    explicit TokenStore(Database& db) : db_(db) {}

    TokenRecord create(std::int64_t userId, const std::string& relayId, const std::vector<PortGrant>& ports,
                       std::int64_t lifetimeSeconds, const std::string& name = "");
    std::optional<TokenRecord> findByToken(const std::string& token);
    std::optional<TokenRecord> findByName(std::int64_t userId, const std::string& name);
    void replacePorts(std::int64_t tokenId, const std::vector<PortGrant>& ports);
    void extend(std::int64_t tokenId, std::int64_t expiresAt);
    std::vector<TokenRecord> listForUser(std::int64_t userId);
    // False when the user has no such token.
    bool remove(std::int64_t userId, std::int64_t tokenId);
    // Whether any live token of the relay holds the public port.
    bool portTaken(const std::string& relayId, const std::string& protocol, int port);
    // Every public port of the protocol that a live token of the relay holds.
    std::set<int> reservedPorts(const std::string& relayId, const std::string& protocol);

private:
    std::optional<TokenRecord> load(const std::vector<DbRow>& rows);
    Database& db_;
};

std::int64_t unixNow();

}  // namespace tarnwickd
