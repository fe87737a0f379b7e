#pragma once
// The running instance's side of the single-instance socket: one thread accepts connections, refuses peers of
// other users (SO_PEERCRED), reads one command line per connection and hands it, with the connection for the
// reply, to a thread of its own, so that a long command (a server started through this client) does not keep
// the next "show" waiting. The accepting thread also watches every connection being served and tells its
// command when the peer hangs up. Every wait (accept, read, write) also watches a stop event, so stop() ends
// the commands' waits instead of waiting for a peer.

#include "core/result.h"
#include "platform/instance_command.h"
#include "platform/linux/unique_fd.h"

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

namespace tarnwick {

class InstanceListener {
public:
    using Handler = InstanceCommandHandler;
    // Commands served at once; a further connection is closed unanswered.
    static constexpr std::size_t kMaxCommandsAtOnce = 8;

    // Takes a listening AF_UNIX socket.
    static Result<std::unique_ptr<InstanceListener>> start(UniqueFd listening, uid_t allowedUid,
                                                           std::chrono::milliseconds readTimeout, Handler handler);
    struct Key {
        explicit Key() = default;
    };
    InstanceListener(Key, UniqueFd listening, UniqueFd stopEvent, uid_t allowedUid,
                     std::chrono::milliseconds readTimeout, Handler handler);
    ~InstanceListener();
    InstanceListener(const InstanceListener&) = delete;
    InstanceListener& operator=(const InstanceListener&) = delete;

    // Ends the accept loop, asks every command still served to end, and waits for them; idempotent.
    void stop();

private:
    struct Command {
        UniqueFd connection;
        std::stop_source stop;
        std::atomic<bool> finished{false};
        std::jthread thread;
    };

    void run();
    void accept();
    void serve(UniqueFd connection);
    // Ends the commands whose peer hung up and forgets the finished ones.
    void tend(const std::vector<int>& hungUp);
    // Waits until `fd` is readable; false on time-out or stop.
    bool waitReadable(int fd, std::chrono::milliseconds timeout);

    UniqueFd listening_;
    UniqueFd stopEvent_;
    uid_t allowedUid_;
    std::chrono::milliseconds readTimeout_;
    Handler handler_;
    std::thread thread_;
    std::mutex commandsMu_;
    std::vector<std::unique_ptr<Command>> commands_;
};

}  // namespace tarnwick
