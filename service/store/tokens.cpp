#include "store/tokens.h"

#include "store/password_hash.h"

#include <chrono>

namespace tarnwickd {

std::int64_t unixNow() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

TokenRecord TokenStore::create(std::int64_t userId, const std::string& relayId, const std::vector<PortGrant>& ports,
                               std::int64_t lifetimeSeconds, const std::string& name) {
    TokenRecord record;
    record.userId = userId;
    record.relayId = relayId;
    record.token = "tw_" + randomPassword(40);
    record.createdAt = unixNow();
    record.expiresAt = record.createdAt + lifetimeSeconds;
    record.ports = ports;
    db_.transaction([&] {
        record.id = db_.execute(
            "INSERT INTO access_tokens (user_id, token, relay_id, name, created_at, expires_at) VALUES (?, ?, ?, ?, ?, ?)",
            {userId, record.token, relayId, name, unixNow(), record.expiresAt});
        for (const auto& port : ports) {
            db_.execute("INSERT INTO token_ports (token_id, protocol, port) VALUES (?, ?, ?)",
                        {record.id, port.protocol, std::int64_t{port.port}});
        }
    });
    return record;
}

std::optional<TokenRecord> TokenStore::load(const std::vector<DbRow>& rows) {
    if (rows.empty()) return std::nullopt;
    const DbRow& row = rows.front();
    TokenRecord record;
    record.id = row.integer(0);
    record.userId = row.integer(1);
    record.token = row.text(2);
    record.relayId = row.text(3);
    record.expiresAt = row.integer(4);
    record.createdAt = row.integer(5);
    for (const auto& port : db_.query("SELECT protocol, port FROM token_ports WHERE token_id = ? ORDER BY rowid", {record.id})) {
        record.ports.push_back({port.text(0), static_cast<int>(port.integer(1))});
    }
    return record;
}

std::optional<TokenRecord> TokenStore::findByToken(const std::string& token) {
    return load(db_.query("SELECT id, user_id, token, relay_id, expires_at, created_at FROM access_tokens WHERE token = ?", {token}));
}

std::optional<TokenRecord> TokenStore::findByName(std::int64_t userId, const std::string& name) {
    return load(db_.query("SELECT id, user_id, token, relay_id, expires_at, created_at FROM access_tokens WHERE user_id = ? AND "
                          "name = ? ORDER BY id DESC LIMIT 1",
                          {userId, name}));
}

void TokenStore::replacePorts(std::int64_t tokenId, const std::vector<PortGrant>& ports) {
    db_.transaction([&] {
        db_.execute("DELETE FROM token_ports WHERE token_id = ?", {tokenId});
        for (const auto& port : ports) {
            db_.execute("INSERT INTO token_ports (token_id, protocol, port) VALUES (?, ?, ?)",
                        {tokenId, port.protocol, std::int64_t{port.port}});
        }
    });
}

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
        db_.execute("DELETE FROM access_tokens WHERE id = ? AND user_id = ?", {tokenId, userId});
        return db_.changes() > 0;
    });
}

bool TokenStore::portTaken(const std::string& relayId, const std::string& protocol, int port) {
    return !db_.query("SELECT 1 FROM token_ports p JOIN access_tokens t ON t.id = p.token_id WHERE t.relay_id = ? AND "
                      "p.protocol = ? AND p.port = ? AND t.expires_at > ? LIMIT 1",
                      {relayId, protocol, std::int64_t{port}, unixNow()})
                .empty();
}

std::set<int> TokenStore::reservedPorts(const std::string& relayId, const std::string& protocol) {
    std::set<int> ports;
    for (const auto& row : db_.query("SELECT p.port FROM token_ports p JOIN access_tokens t ON t.id = p.token_id "
                                     "WHERE t.relay_id = ? AND p.protocol = ? AND t.expires_at > ?",
                                     {relayId, protocol, unixNow()})) {
        ports.insert(static_cast<int>(row.integer(0)));
    }
    return ports;
}

}  // namespace tarnwickd
