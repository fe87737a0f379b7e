#pragma once
// JSON from outside (request bodies, a tunnel's client information, a game's status reply) read with a bound on
// its nesting. Copying, comparing and writing a JSON value recurse once per level, so a value nested a few
// hundred thousand levels deep (a megabyte of "[") would overflow a thread's stack and end tarnwickd; parsing
// itself does not recurse, so such text is refused before any of it is built.

#include <nlohmann/json.hpp>

#include <optional>
#include <string_view>

namespace tarnwickd {

// Deeper than any record the service reads or passes on.
inline constexpr int kMaxJsonDepth = 64;

// The value, or nothing when the text is not JSON or nests deeper than `maxDepth`.
std::optional<nlohmann::json> parseBoundedJson(std::string_view text, int maxDepth = kMaxJsonDepth);

}  // namespace tarnwickd
