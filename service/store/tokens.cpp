/*
 * Stores access tokens with their granted ports, and keeps one claim per relay, protocol and port
 * so a live port belongs to one token. grant checks the user's port limit, picks free ports and
 * writes the token in one transaction. create writes a token for ports already chosen, without
 * those checks. Both go through insertLocked, which writes the token, its port rows and, through
 * claimLocked, their claims. A port counts as held while its token is unexpired or a session using
 * it is open, as kHeldOnRelay and portsHeld query it.
 */
#include "store/tokens.h"

#include "store/password_hash.h"

#include <chrono>
#include <map>

namespace tarnwickd {

std::int64_t unixNow() {
    // This gives wall-clock whole Unix seconds, the unit of every stored time here.
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

TokenRecord TokenStore::insertLocked(std::int64_t userId, const std::string& relayId, const std::vector<PortGrant>& ports,
                                     std::int64_t lifetimeSeconds, const std::string& name) {
    TokenRecord record;
    record.userId = userId;
    record.relayId = relayId;
    record.token = "tw_" + randomPassword(40);
    record.createdAt = unixNow();
    // Example: created at 1000 with lifetime 3600, the token expires at 4600. It is live while
    // expires_at is greater than now.
    record.expiresAt = record.createdAt + lifetimeSeconds;
    record.ports = ports;
    record.id = db_.execute(
        "INSERT INTO access_tokens (user_id, token, relay_id, name, created_at, expires_at) VALUES (?, ?, ?, ?, ?, ?)",
        {userId, record.token, relayId, name, record.createdAt, record.expiresAt});
    for (const auto& port : ports) {
        db_.execute("INSERT INTO token_ports (token_id, protocol, port, client_address) VALUES (?, ?, ?, ?)",
                    {record.id, port.protocol, std::int64_t{port.port}, port.clientAddress});
    }
    // Claims are taken last, once the token row and its id exist.
    claimLocked(record.id, relayId, ports);
    return record;
}

// A claim of a token that has expired is stale and gives way; a live one stays, and the insert then fails.
void TokenStore::claimLocked(std::int64_t tokenId, const std::string& relayId, const std::vector<PortGrant>& ports) {
    for (const auto& port : ports) {
        // Expired here means expires_at at or before now, the exact complement of the live test in
        // kHeldOnRelay.
        db_.execute("DELETE FROM port_claims WHERE relay_id = ? AND protocol = ? AND port = ? AND token_id IN "
                    "(SELECT id FROM access_tokens WHERE expires_at <= ?)",
                    {relayId, port.protocol, std::int64_t{port.port}, unixNow()});
        db_.execute("INSERT INTO port_claims (relay_id, protocol, port, token_id) VALUES (?, ?, ?, ?)",
                    {relayId, port.protocol, std::int64_t{port.port}, tokenId});
    }
}

TokenRecord TokenStore::create(std::int64_t userId, const std::string& relayId, const std::vector<PortGrant>& ports,
                               std::int64_t lifetimeSeconds, const std::string& name) {
    return db_.transaction([&] { return insertLocked(userId, relayId, ports, lifetimeSeconds, name); });
}

TokenGrant TokenStore::grant(std::int64_t userId, const TokenRequest& request, const FreePortFinder& findFree) {
    return db_.transaction([&] {
        TokenGrant out;
        // Example: a user holding 3 ports who asks for 2 with maxPorts 4 reaches 5 > 4 and is
        // refused before any port is looked at or written.
        if (portsHeld(userId) + static_cast<std::int64_t>(request.ports.size()) > request.maxPorts) {
            out.refusal = TokenGrant::Refusal::PortLimit;
            return out;
        }
        std::map<std::string, std::set<int>> taken;  // per protocol: held on the relay, or chosen for this token
        std::vector<PortGrant> ports;
        for (PortGrant port : request.ports) {
            // A protocol's held ports are loaded once, on its first port. Later ports of that
            // protocol reuse and extend the same set.
            auto [held, first] = taken.try_emplace(port.protocol);
            if (first) held->second = reservedPorts(request.relayId, port.protocol);
            // For port 0, findFree picks a port outside the set, which also holds ports chosen
            // earlier in this request.
            if (port.port == 0) port.port = findFree(port.protocol, held->second);
            // A finder result of 0 means no free port. Otherwise an explicit port already held is
            // refused. conflict keeps the port as it stands, so for NoFreePort its port is 0.
            if (port.port == 0 || held->second.count(port.port)) {
                out.refusal = port.port == 0 ? TokenGrant::Refusal::NoFreePort : TokenGrant::Refusal::PortInUse;
                out.conflict = port;
                return out;
            }
            // Adding the chosen port stops two entries of one request from getting the same port.
            held->second.insert(port.port);
            ports.push_back(port);
        }
        // This is reached only when every port passed, and each refusal returns before anything is
        // written.
        out.record = insertLocked(userId, request.relayId, ports, request.lifetimeSeconds, "");
        return out;
    });
}

std::optional<TokenRecord> TokenStore::load(const std::vector<DbRow>& rows) {
    // Only the first row is used, and its columns must be id, user_id, token, relay_id,
    // expires_at, created_at in that order.
    if (rows.empty()) return std::nullopt;
    const DbRow& row = rows.front();
    TokenRecord record;
    record.id = row.integer(0);
    record.userId = row.integer(1);
    record.token = row.text(2);
    record.relayId = row.text(3);
    record.expiresAt = row.integer(4);
    record.createdAt = row.integer(5);
    // Ports come back in rowid order, which is the order they were inserted.
    for (const auto& port : db_.query("SELECT protocol, port, client_address FROM token_ports WHERE token_id = ? ORDER BY rowid",
                                      {record.id})) {
        record.ports.push_back({port.text(0), static_cast<int>(port.integer(1)), port.text(2)});
    }
    return record;
}

std::optional<TokenRecord> TokenStore::findByToken(const std::string& token) {
    return load(db_.query("SELECT id, user_id, token, relay_id, expires_at, created_at FROM access_tokens WHERE token = ?", {token}));
}

std::optional<TokenRecord> TokenStore::findByName(std::int64_t userId, const std::string& name) {
    // A name may occur on several tokens, and the newest by id wins.
    return load(db_.query("SELECT id, user_id, token, relay_id, expires_at, created_at FROM access_tokens WHERE user_id = ? AND "
                          "name = ? ORDER BY id DESC LIMIT 1",
                          {userId, name}));
}

void TokenStore::replacePorts(std::int64_t tokenId, const std::vector<PortGrant>& ports) {
    db_.transaction([&] {
        auto relay = db_.query("SELECT relay_id FROM access_tokens WHERE id = ?", {tokenId});
        // An unknown token id leaves everything unchanged.
        if (relay.empty()) return;
        db_.execute("DELETE FROM token_ports WHERE token_id = ?", {tokenId});
        // The token's old claims are dropped before new ones are taken, so a port kept across the
        // replacement is claimed again rather than colliding with itself.
        db_.execute("DELETE FROM port_claims WHERE token_id = ?", {tokenId});
        for (const auto& port : ports) {
            db_.execute("INSERT INTO token_ports (token_id, protocol, port, client_address) VALUES (?, ?, ?, ?)",
                        {tokenId, port.protocol, std::int64_t{port.port}, port.clientAddress});
        }
        claimLocked(tokenId, relay.front().text(0), ports);
    });
}

// Only the expiry moves, and ports and claims stay as they are.
void TokenStore::extend(std::int64_t tokenId, std::int64_t expiresAt) {
    db_.execute("UPDATE access_tokens SET expires_at = ? WHERE id = ?", {expiresAt, tokenId});
}

std::vector<TokenRecord> TokenStore::listForUser(std::int64_t userId) {
    std::vector<TokenRecord> out;
    for (const auto& row : db_.query("SELECT id FROM access_tokens WHERE user_id = ? ORDER BY id", {userId})) {
        auto record = load(db_.query("SELECT id, user_id, token, relay_id, expires_at, created_at FROM access_tokens "
                                     "WHERE id = ?",
                                     {row.integer(0)}));
        if (record) out.push_back(std::move(*record));
    }
    return out;
}

bool TokenStore::remove(std::int64_t userId, std::int64_t tokenId) {
    return db_.transaction([&] {
        // The user_id test limits deletion to the user's own token. changes() then tells whether a
        // row was removed.
        db_.execute("DELETE FROM access_tokens WHERE id = ? AND user_id = ?", {tokenId, userId});
        return db_.changes() > 0;
    });
}

namespace {

// Public ports held on one relay: those of live tokens and those of tunnels still up. Parameters: the relay, the
// protocol, now.
constexpr const char* kHeldOnRelay =
    "SELECT p.port FROM token_ports p JOIN access_tokens t ON t.id = p.token_id "
    "WHERE t.relay_id = ?1 AND p.protocol = ?2 AND t.expires_at > ?3 "
    "UNION SELECT p.port FROM session_ports p JOIN sessions s ON s.id = p.session_id "
    "WHERE s.relay_id = ?1 AND p.protocol = ?2 AND s.ended_at IS NULL";

}  // namespace

bool TokenStore::portTaken(const std::string& relayId, const std::string& protocol, int port) {
    // kHeldOnRelay is wrapped as a subquery with the port as fourth parameter. Numbered parameters
    // let ?1 to ?3 serve both halves of its union.
    return !db_.query(std::string("SELECT 1 FROM (") + kHeldOnRelay + ") WHERE port = ?4 LIMIT 1",
                      {relayId, protocol, unixNow(), std::int64_t{port}})
                .empty();
}

std::set<int> TokenStore::reservedPorts(const std::string& relayId, const std::string& protocol) {
    std::set<int> ports;
    // UNION drops duplicates, so a port held by both a live token and an open session appears
    // once.
    for (const auto& row : db_.query(kHeldOnRelay, {relayId, protocol, unixNow()})) {
        ports.insert(static_cast<int>(row.integer(0)));
    }
    return ports;
}

std::int64_t TokenStore::portsHeld(std::int64_t userId) {
    // Distinct (relay, protocol, port) triples are counted. Example: a live token with tcp 8080 on
    // relay A, plus an open session on A still using tcp 8080, counts 1.
    auto rows = db_.query(
        "SELECT COUNT(*) FROM ("
        "SELECT t.relay_id, p.protocol, p.port FROM token_ports p JOIN access_tokens t ON t.id = p.token_id "
        "WHERE t.user_id = ?1 AND t.expires_at > ?2 "
        "UNION SELECT s.relay_id, p.protocol, p.port FROM session_ports p JOIN sessions s ON s.id = p.session_id "
        "WHERE s.user_id = ?1 AND s.ended_at IS NULL)",
        {userId, unixNow()});
    return rows.empty() ? 0 : rows.front().integer(0);
}

}  // namespace tarnwickd
