#pragma once
// The running instance's side of the single-instance socket: one thread accepts connections, refuses peers of
// other users (SO_PEERCRED), reads one command line per connection and hands it on. Every wait (accept, read)
// also watches a stop event, so stop() never waits for a peer.

#include "core/result.h"
#include "platform/instance_command.h"
#include "platform/linux/unique_fd.h"

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <memory>
#include <stop_token>
#include <thread>

namespace tarnwick {

class InstanceListener {
public:
    using Handler = std::function<void(const InstanceCommand&)>;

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

    // Ends the accept loop and waits for it; idempotent.
    void stop();

private:
    void run();
    void serve(const UniqueFd& connection);
    // Waits until `fd` is readable; false on time-out or stop.
    bool waitReadable(int fd, std::chrono::milliseconds timeout);

    UniqueFd listening_;
    UniqueFd stopEvent_;
    uid_t allowedUid_;
    std::chrono::milliseconds readTimeout_;
    Handler handler_;
    std::thread thread_;
};

}  // namespace tarnwick
