/*
 * Stores tunnel sessions and their public ports in the sessions and session_ports tables, and
 * reads them back per user. start writes a session and its ports together. recordTraffic and end
 * update that row while the tunnel lives, and endAllOpen closes whatever a previous run left open.
 * list and find rebuild records through fromRow, and addPing stores ping reports in their own
 * table. sessionIdText and parseSessionId convert between row ids and the "sess-" text the API
 * shows.
 */
#include "store/sessions.h"

namespace tarnwickd {

namespace {

// The tenth column is never NULL, because a session with no recorded activity reports its start
// time, so fromRow reads it as a plain integer.
constexpr const char* kSessionColumns =
    "id, token_id, user_id, relay_id, client_info, started_at, ended_at, bytes_sent, bytes_received, "
    "COALESCE(last_activity_at, started_at) FROM sessions";

// Columns follow kSessionColumns order, and endedAt stays empty while the session is open. Ports
// are filled in later by list.
SessionRecord fromRow(const DbRow& row) {
    SessionRecord record;
    record.id = row.integer(0);
    record.tokenId = row.integer(1);
    record.userId = row.integer(2);
    record.relayId = row.text(3);
    record.clientInfo = row.text(4);
    record.startedAt = row.integer(5);
    if (!row.isNull(6)) record.endedAt = row.integer(6);
    record.bytesSent = row.integer(7);
    record.bytesReceived = row.integer(8);
    record.lastActivityAt = row.integer(9);
    return record;
}

}  // namespace

std::string sessionIdText(std::int64_t id) { return "sess-" + std::to_string(id); }

std::optional<std::int64_t> parseSessionId(const std::string& text) {
    // Only "sess-" followed by 1 to 15 characters passes, so the digits stay below 10^15 and the
    // sum cannot overflow. Leading zeros are accepted: "sess-007" gives 7.
    if (text.rfind("sess-", 0) != 0 || text.size() == 5 || text.size() > 20) return std::nullopt;
    std::int64_t id = 0;
    for (char c : text.substr(5)) {
        if (c < '0' || c > '9') return std::nullopt;
        // Example: "sess-42" gives 0*10+4 = 4, then 4*10+2 = 42.
        id = id * 10 + (c - '0');
    }
    return id;
}

std::int64_t SessionStore::start(const TokenRecord& token, const std::string& clientInfo,
                                 const std::vector<SessionPort>& ports) {
    // The session row and its port rows share one transaction. The id from the first execute
    // becomes each port's session_id and the result.
    return db_.transaction([&] {
        std::int64_t id = db_.execute(
            "INSERT INTO sessions (token_id, user_id, relay_id, client_info, started_at, last_activity_at) "
            "VALUES (?, ?, ?, ?, ?, ?)",
            {token.id, token.userId, token.relayId, clientInfo, unixNow(), unixNow()});
        for (const auto& port : ports) {
            db_.execute("INSERT INTO session_ports (session_id, protocol, port, client_address) VALUES (?, ?, ?, ?)",
                        {id, port.protocol, std::int64_t{port.port}, port.clientAddress});
        }
        return id;
    });
}

void SessionStore::recordTraffic(std::int64_t sessionId, std::int64_t bytesSent, std::int64_t bytesReceived) {
    // The extra condition leaves the row untouched when both totals equal the stored ones, so
    // last_activity_at moves only when traffic did. endAllOpen later uses that time as the end
    // time.
    db_.execute(
        "UPDATE sessions SET bytes_sent = ?, bytes_received = ?, last_activity_at = ? WHERE id = ? AND "
        "(bytes_sent != ? OR bytes_received != ?)",
        {bytesSent, bytesReceived, unixNow(), sessionId, bytesSent, bytesReceived});
}

void SessionStore::end(std::int64_t sessionId) {
    // Only the first call sets ended_at, and later calls match no row.
    db_.execute("UPDATE sessions SET ended_at = ? WHERE id = ? AND ended_at IS NULL", {unixNow(), sessionId});
}

void SessionStore::endAllOpen() {
    // This uses the last activity time rather than now, since those sessions may have stopped long
    // before this run.
    db_.execute("UPDATE sessions SET ended_at = COALESCE(last_activity_at, started_at) WHERE ended_at IS NULL");
}

std::vector<SessionRecord> SessionStore::list(std::int64_t userId, const SessionFilter& filter) {
    // With no relay filter the bound text is empty and the first test holds, so every relay
    // matches. Results come newest first.
    std::string sql = std::string("SELECT ") + kSessionColumns + " WHERE user_id = ? AND (? = '' OR relay_id = ?)";
    if (filter.activeOnly) sql += " AND ended_at IS NULL";
    sql += " ORDER BY id DESC";
    std::string relay = filter.relayId.value_or("");
    std::vector<SessionRecord> out;
    for (const auto& row : db_.query(sql, {userId, relay, relay})) out.push_back(fromRow(row));
    for (auto& record : out) {
        for (const auto& row : db_.query("SELECT id, protocol, port, client_address FROM session_ports "
                                         "WHERE session_id = ? ORDER BY id",
                                         {record.id})) {
            record.ports.push_back({row.integer(0), row.text(1), static_cast<int>(row.integer(2)), row.text(3)});
        }
    }
    return out;
}

std::optional<SessionRecord> SessionStore::find(std::int64_t userId, std::int64_t sessionId) {
    // This reads all of the user's sessions, open or ended, so another user's session is never
    // returned.
    for (auto& record : list(userId, {})) {
        if (record.id == sessionId) return record;
    }
    return std::nullopt;
}

std::int64_t SessionStore::addPing(std::int64_t userId, const SessionPing& ping) {
    // A missing ping time is stored as NULL, and reachable is stored as 0 or 1.
    return db_.execute(
        "INSERT INTO session_pings (session_id, user_id, ping_ms, reachable, error, measured_at, source, created_at) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
        {ping.sessionId, userId, ping.pingMs ? DbValue(*ping.pingMs) : DbValue(nullptr),
         std::int64_t{ping.reachable ? 1 : 0}, ping.error, ping.measuredAt, ping.source, unixNow()});
}

}  // namespace tarnwickd
