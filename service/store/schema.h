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
    };
    return migrations;
}

}  // namespace tarnwickd
