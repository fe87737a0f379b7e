#include "platform/linux/instance_listener.h"

#include "core/log.h"
#include "core/thread_entry.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>

namespace tarnwick {

Result<std::unique_ptr<InstanceListener>> InstanceListener::start(UniqueFd listening, uid_t allowedUid,
                                                                  std::chrono::milliseconds readTimeout,
                                                                  Handler handler) {
    UniqueFd stopEvent(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!stopEvent.valid()) return errorf("eventfd: {}", std::strerror(errno));
    auto listener = std::make_unique<InstanceListener>(Key{}, std::move(listening), std::move(stopEvent), allowedUid,
                                                       readTimeout, std::move(handler));
    try {
        listener->thread_ = std::thread([raw = listener.get()] { raw->run(); });
    } catch (const std::system_error& e) {
        return errorf("start the instance listener: {}", e.what());
    }
    return listener;
}

InstanceListener::InstanceListener(Key, UniqueFd listening, UniqueFd stopEvent, uid_t allowedUid,
                                   std::chrono::milliseconds readTimeout, Handler handler)
    : listening_(std::move(listening)),
      stopEvent_(std::move(stopEvent)),
      allowedUid_(allowedUid),
      readTimeout_(readTimeout),
      handler_(std::move(handler)) {}

InstanceListener::~InstanceListener() { stop(); }

void InstanceListener::stop() {
    if (!thread_.joinable()) return;
    std::uint64_t one = 1;
    [[maybe_unused]] auto written = ::write(stopEvent_.get(), &one, sizeof(one));
    thread_.join();
}

bool InstanceListener::waitReadable(int fd, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        int wait = -1;
        if (timeout.count() > 0) {
            auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            wait = static_cast<int>(left.count());
        }
        pollfd fds[2] = {{fd, POLLIN, 0}, {stopEvent_.get(), POLLIN, 0}};
        int ready = ::poll(fds, 2, wait);
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0 || fds[1].revents != 0) return false;
        if (fds[0].revents != 0) return true;
    }
}

void InstanceListener::run() {
    while (true) {
        if (!waitReadable(listening_.get(), std::chrono::milliseconds(0))) {
            logf("[SINGLE_INSTANCE] Listener stopped gracefully");
            return;
        }
        UniqueFd connection(::accept4(listening_.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
        if (!connection.valid()) {
            if (errno != EAGAIN && errno != EINTR && errno != ECONNABORTED) {
                logf("[SINGLE_INSTANCE] Accept error: {}", std::strerror(errno));
            }
            continue;
        }
        // One faulty command must not end the listener, nor the process.
        (void)runCaught("single-instance command", [&] { serve(connection); });
    }
}

void InstanceListener::serve(const UniqueFd& connection) {
    ucred peer{};
    socklen_t size = sizeof(peer);
    if (::getsockopt(connection.get(), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0) {
        logf("[SINGLE_INSTANCE] Failed to read peer credentials: {}", std::strerror(errno));
        return;
    }
    if (peer.uid != allowedUid_) {
        logf("[SINGLE_INSTANCE] Refused connection from user {} (pid {})", peer.uid, peer.pid);
        return;
    }
    logf("[SINGLE_INSTANCE] Received connection from another instance");

    // One line, bounded in size and time; a peer that sends nothing or too much is dropped.
    std::string line;
    auto deadline = std::chrono::steady_clock::now() + readTimeout_;
    while (line.find('\n') == std::string::npos) {
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || !waitReadable(connection.get(), left)) {
            logf("[SINGLE_INSTANCE] Failed to decode command: no command line received");
            return;
        }
        char buffer[512];
        ssize_t got = ::recv(connection.get(), buffer, sizeof(buffer), 0);
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (got <= 0) break;
        line.append(buffer, static_cast<std::size_t>(got));
        if (line.size() > kMaxInstanceCommandBytes) {
            logf("[SINGLE_INSTANCE] Failed to decode command: command is longer than {} bytes",
                 kMaxInstanceCommandBytes);
            return;
        }
    }
    line = line.substr(0, line.find('\n'));
    auto command = decodeInstanceCommand(line);
    if (!command) {
        logf("[SINGLE_INSTANCE] Failed to decode command: {}", command.errorText());
        return;
    }
    logf("[SINGLE_INSTANCE] Received command: {}", command->command);
    if (handler_) handler_(*command);
}

}  // namespace tarnwick
