/*
 * Holds the SQL for each schema step as raw strings in a function-local static that is built on
 * the first call and returned by reference. Database::migrate applies the entries in the order
 * listed here. Earlier entries create users, access tokens with their ports, sessions, plans with
 * three seeded rows, user plans and promo codes. Later entries add port claims, a currency in plan
 * features and a local address per token port.
 */
#pragma once
// The counterpart's schema, one migration per entry; entries are only ever appended.

#include <string>
#include <vector>

namespace tarnwickd {

// Initialisation of the static happens once, even with concurrent first calls, and the vector
// lives to program exit, so the returned reference stays valid.
inline const std::vector<std::string>& schemaMigrations() {
    // Emails and promo codes compare without case, so addresses that differ only in letter case
    // are one user. ON DELETE CASCADE removes a user's tokens, grants and redemptions with the
    // user, which SQLite enforces only while foreign keys are switched on for the connection. The
    // three seeded plans get created_at from the time the migration runs, and only 'free' is
    // flagged default. The currency step touches only rows whose features are valid JSON, leaving
    // other rows unchanged.
    static const std::vector<std::string> migrations = {
        R"sql(
CREATE TABLE users (
  id INTEGER PRIMARY KEY,
  email TEXT NOT NULL UNIQUE COLLATE NOCASE,
  password_hash TEXT NOT NULL,
  created_at INTEGER NOT NULL
);
)sql",
        R"sql(
CREATE TABLE access_tokens (
  id INTEGER PRIMARY KEY,
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  token TEXT NOT NULL UNIQUE,
  relay_id TEXT NOT NULL,
  name TEXT NOT NULL DEFAULT '',
  created_at INTEGER NOT NULL,
  expires_at INTEGER NOT NULL
);
CREATE TABLE token_ports (
  token_id INTEGER NOT NULL REFERENCES access_tokens(id) ON DELETE CASCADE,
  protocol TEXT NOT NULL,
  port INTEGER NOT NULL,
  PRIMARY KEY (token_id, protocol, port)
);
CREATE INDEX token_ports_by_port ON token_ports (protocol, port);
CREATE TABLE sessions (
  id INTEGER PRIMARY KEY,
  token_id INTEGER NOT NULL,
  user_id INTEGER NOT NULL,
  relay_id TEXT NOT NULL,
  client_info TEXT NOT NULL,
  port_config TEXT NOT NULL DEFAULT '',
  started_at INTEGER NOT NULL,
  ended_at INTEGER
);
)sql",
        R"sql(
ALTER TABLE sessions ADD COLUMN bytes_sent INTEGER NOT NULL DEFAULT 0;
ALTER TABLE sessions ADD COLUMN bytes_received INTEGER NOT NULL DEFAULT 0;
ALTER TABLE sessions ADD COLUMN last_activity_at INTEGER;
CREATE TABLE session_ports (
  id INTEGER PRIMARY KEY,
  session_id INTEGER NOT NULL REFERENCES sessions(id) ON DELETE CASCADE,
  protocol TEXT NOT NULL,
  port INTEGER NOT NULL,
  client_address TEXT NOT NULL
);
CREATE INDEX session_ports_by_session ON session_ports (session_id);
CREATE TABLE session_pings (
  id INTEGER PRIMARY KEY,
  session_id TEXT NOT NULL,
  user_id INTEGER NOT NULL,
  ping_ms INTEGER,
  reachable INTEGER NOT NULL,
  error TEXT NOT NULL,
  measured_at TEXT NOT NULL,
  source TEXT NOT NULL,
  created_at INTEGER NOT NULL
);
CREATE TABLE plans (
  id INTEGER PRIMARY KEY,
  slug TEXT NOT NULL UNIQUE,
  name TEXT NOT NULL,
  description TEXT NOT NULL DEFAULT '',
  max_ports INTEGER NOT NULL,
  total_bandwidth INTEGER NOT NULL,
  per_connection_bandwidth INTEGER NOT NULL,
  monthly_traffic_limit INTEGER NOT NULL,
  price REAL NOT NULL,
  duration_days INTEGER NOT NULL,
  features TEXT NOT NULL DEFAULT '{}',
  is_active INTEGER NOT NULL DEFAULT 1,
  is_default INTEGER NOT NULL DEFAULT 0,
  sort_order INTEGER NOT NULL,
  created_at INTEGER NOT NULL
);
INSERT INTO plans (slug, name, description, max_ports, total_bandwidth, per_connection_bandwidth,
                   monthly_traffic_limit, price, duration_days, features, is_default, sort_order, created_at)
VALUES
  ('free', 'Free', 'Play with friends on a few ports', 10, 100, 20, 107374182400, 0, 0,
   '{"tokenLifetime":"24h","regions":["eu","ru"],"prioritySupport":false}', 1, 1, strftime('%s','now')),
  ('pro', 'Pro', 'More ports and week-long tokens', 30, 500, 100, 1099511627776, 4.99, 30,
   '{"tokenLifetime":"4320h","regions":["eu","ru"],"prioritySupport":true}', 0, 2, strftime('%s','now')),
  ('promax', 'Pro Max', 'Tokens that do not expire and room for a community', 100, 1000, 200, 0, 9.99, 30,
   '{"tokenLifetime":"876000h","regions":["eu","ru"],"prioritySupport":true,"dedicatedRelay":true}', 0, 3,
   strftime('%s','now'));
CREATE TABLE user_plans (
  id INTEGER PRIMARY KEY,
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  plan_id INTEGER NOT NULL REFERENCES plans(id),
  start_date INTEGER NOT NULL,
  end_date INTEGER NOT NULL,
  status TEXT NOT NULL,
  snapshot TEXT NOT NULL,
  created_at INTEGER NOT NULL,
  updated_at INTEGER
);
CREATE INDEX user_plans_by_user ON user_plans (user_id);
CREATE TABLE promo_codes (
  id INTEGER PRIMARY KEY,
  code TEXT NOT NULL UNIQUE COLLATE NOCASE,
  plan_id INTEGER NOT NULL REFERENCES plans(id),
  duration_days INTEGER NOT NULL,
  max_uses INTEGER NOT NULL,
  current_uses INTEGER NOT NULL DEFAULT 0,
  expires_at INTEGER,
  is_active INTEGER NOT NULL DEFAULT 1,
  metadata TEXT NOT NULL DEFAULT '{}',
  created_at INTEGER NOT NULL
);
CREATE TABLE promo_redemptions (
  promo_id INTEGER NOT NULL REFERENCES promo_codes(id),
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  redeemed_at INTEGER NOT NULL,
  PRIMARY KEY (promo_id, user_id)
);
)sql",
        // One live token per public port: a claim per relay, protocol and port. Ports of tokens that are live
        // now are claimed in token order; where two of them already share a port, the older one keeps it.
        R"sql(
CREATE TABLE port_claims (
  relay_id TEXT NOT NULL,
  protocol TEXT NOT NULL,
  port INTEGER NOT NULL,
  token_id INTEGER NOT NULL REFERENCES access_tokens(id) ON DELETE CASCADE,
  PRIMARY KEY (relay_id, protocol, port)
);
CREATE INDEX port_claims_by_token ON port_claims (token_id);
INSERT OR IGNORE INTO port_claims (relay_id, protocol, port, token_id)
  SELECT t.relay_id, p.protocol, p.port, t.id FROM token_ports p JOIN access_tokens t ON t.id = p.token_id
  WHERE t.expires_at > CAST(strftime('%s', 'now') AS INTEGER) ORDER BY t.id;
)sql",
        // Prices are in euros, and the plans say so.
        R"sql(
UPDATE plans SET features = json_set(features, '$.currency', 'EUR') WHERE json_valid(features);
)sql",
        // A public port may name the local address it is meant for.
        R"sql(
ALTER TABLE token_ports ADD COLUMN client_address TEXT NOT NULL DEFAULT '';
)sql",
    };
    return migrations;
}

}  // namespace tarnwickd
