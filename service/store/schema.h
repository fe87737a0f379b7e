#pragma once
// The counterpart's schema, one migration per entry; entries are only ever appended.

#include <string>
#include <vector>

namespace tarnwickd {

inline const std::vector<std::string>& schemaMigrations() {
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
    };
    return migrations;
}

}  // namespace tarnwickd
