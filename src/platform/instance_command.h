#pragma once
// What one start of the client sends to the running one: a single JSON object on one line,
// {"command": "show"} (with "args" only when not empty). Besides "show", the running client acts on
// "server" (a `tarnwick server` command run by the client already running, so that its window and tray follow),
// whose reply comes back on the same connection as JSON lines.

#include "core/records/record_mapping.h"

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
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

// The running client's side of one command: lines back to the start that sent it, while it is still there.
class InstanceReply {
public:
    virtual ~InstanceReply() = default;
    // Sends one line (the line feed is added); false once the peer has gone or the client is closing.
    virtual bool send(std::string_view line) = 0;
    // Requested when the peer hangs up or the client closes, so a command that waits ends with it.
    virtual std::stop_token stopToken() const = 0;
};

using InstanceCommandHandler = std::function<void(const InstanceCommand&, InstanceReply&)>;

// A later start's side: one command sent to the running client, its reply read line by line.
class InstanceConnection {
public:
    virtual ~InstanceConnection() = default;
    virtual Status send(const InstanceCommand& command) = 0;
    // The next line without its line feed; nullopt once the running client has closed the connection.
    virtual Result<std::optional<std::string>> readLine() = 0;
    // Ends the connection; a readLine() waiting in another thread returns. Safe from any thread.
    virtual void shutdown() = 0;
};

}  // namespace tarnwick
