#pragma once
// What one start of the client sends to the running one: a single JSON object on one line,
// {"command": "show"} (with "args" only when not empty). "show" is the only command acted on.

#include "core/records/record_mapping.h"

#include <string>
#include <string_view>

namespace tarnwick {

inline constexpr std::size_t kMaxInstanceCommandBytes = 4096;

struct InstanceCommand {
    std::string command;
    std::string args;
};
template <class Map>
void mapRecord(Map& m, InstanceCommand& r) {
    m.text("command", r.command);
    m.text("args", r.args, Omit::WhenEmpty);
}

// The line to send, ending in a line feed.
std::string encodeInstanceCommand(const InstanceCommand& command);

// One line (without its line feed): an object with a string "command" and an optional string "args".
Result<InstanceCommand> decodeInstanceCommand(std::string_view line);

}  // namespace tarnwick
