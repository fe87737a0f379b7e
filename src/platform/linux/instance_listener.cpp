/*
 * Runs the single-instance listener: start makes an eventfd as stop event and a thread running
 * run, which polls the listening socket, the stop event and every served connection. serve checks
 * and reads each accepted connection on that thread, then runs its command on a jthread of its own
 * that answers through SocketReply and marks itself finished. On later rounds tend reaps finished
 * commands and, through each command's stop_source, ends those whose peer hung up.
 */
#include "platform/linux/instance_listener.h"

#include "core/log.h"
#include "core/thread_entry.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>

namespace tarnwick {

namespace {

// How long one reply line may wait for a peer that does not read.
constexpr std::chrono::seconds kReplyWriteTimeout{10};

// Writes reply lines to a nonblocking connection, giving up when the command's stop token fires or
// the listener's stop event turns readable.
class SocketReply final : public InstanceReply {
public:
    SocketReply(int connection, int stopEvent, std::stop_token stop)
        : connection_(connection), stopEvent_(stopEvent), stop_(std::move(stop)) {}

    // The deadline covers the whole line with its appended newline, not each partial send.
    bool send(std::string_view line) override {
        if (stop_.stop_requested()) return false;
        std::string data(line);
        data += '\n';
        std::string_view left = data;
        auto deadline = std::chrono::steady_clock::now() + kReplyWriteTimeout;
        while (!left.empty()) {
            // MSG_NOSIGNAL turns a peer that has gone into an EPIPE error instead of a SIGPIPE
            // that would end the process.
            ssize_t put = ::send(connection_, left.data(), left.size(), MSG_NOSIGNAL);
            if (put > 0) {
                left.remove_prefix(static_cast<std::size_t>(put));
                continue;
            }
            if (put < 0 && errno == EINTR) continue;
            // The socket is nonblocking, so EAGAIN means the send buffer is full: wait until
            // writable, then send the rest.
            if (put == 0 || errno != EAGAIN || !waitWritable(deadline)) return false;
        }
        return true;
    }

    std::stop_token stopToken() const override { return stop_; }

private:
    bool waitWritable(std::chrono::steady_clock::time_point deadline) {
        while (!stop_.stop_requested()) {
            // Rounded up so that 0.4 ms left still waits 1 ms instead of counting as timed out.
            auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            pollfd fds[2] = {{connection_, POLLOUT, 0}, {stopEvent_, POLLIN, 0}};
            int ready = ::poll(fds, 2, static_cast<int>(left.count()));
            if (ready < 0 && errno == EINTR) continue;
            if (ready < 0 || fds[1].revents != 0) return false;
            if (fds[0].revents & (POLLERR | POLLHUP)) return false;
            if (fds[0].revents & POLLOUT) return true;
        }
        return false;
    }

    int connection_;
    int stopEvent_;
    std::stop_token stop_;
};

}  // namespace

Result<std::unique_ptr<InstanceListener>> InstanceListener::start(UniqueFd listening, uid_t allowedUid,
                                                                  std::chrono::milliseconds readTimeout,
                                                                  Handler handler) {
    UniqueFd stopEvent(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!stopEvent.valid()) return errorf("eventfd: {}", std::strerror(errno));
    auto listener = std::make_unique<InstanceListener>(Key{}, std::move(listening), std::move(stopEvent), allowedUid,
                                                       readTimeout, std::move(handler));
    try {
        // The thread gets a raw pointer; the object stays where it is on the heap when the
        // unique_ptr is moved out, and the destructor's stop joins the thread first.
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
    // Not joinable when the thread never started or was already joined, so a second call, or the
    // destructor after stop, does nothing.
    if (!thread_.joinable()) return;
    std::uint64_t one = 1;
    // The eventfd is never read, so once written it stays readable and ends the listener's poll
    // and every command's waits alike.
    [[maybe_unused]] auto written = ::write(stopEvent_.get(), &one, sizeof(one));
    thread_.join();
}

bool InstanceListener::waitReadable(int fd, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        int wait = -1;
        // A zero or negative timeout waits with no limit (-1), which is why serve checks for an
        // expired deadline before calling this.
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
        // Rebuilt each round because commands come and go; slots 0 and 1 are fixed, served
        // connections follow from index 2.
        std::vector<pollfd> fds{{listening_.get(), POLLIN, 0}, {stopEvent_.get(), POLLIN, 0}};
        {
            std::lock_guard lock(commandsMu_);
            for (const auto& command : commands_) {
                // A command already told to end is not watched again: its peer would be reported again and again.
                if (!command->stop.stop_requested()) fds.push_back({command->connection.get(), POLLRDHUP, 0});
            }
        }
        // While commands run, wake now and then to forget the finished ones.
        const int wait = fds.size() > 2 ? 1000 : -1;
        int ready = ::poll(fds.data(), fds.size(), wait);
        // On EINTR ready stays negative, so the checks below are skipped while tend still reaps
        // finished commands.
        if (ready < 0 && errno != EINTR) {
            logf("[SINGLE_INSTANCE] Listener poll failed: {}", std::strerror(errno));
            break;
        }
        // Stop is checked before accepting, so a connection arriving together with stop is not
        // served.
        if (ready > 0 && fds[1].revents != 0) break;
        std::vector<int> hungUp;
        for (std::size_t i = 2; ready > 0 && i < fds.size(); ++i) {
            // POLLHUP and POLLERR are reported even though only POLLRDHUP was asked for, so any
            // event here counts as the peer leaving.
            if (fds[i].revents != 0) hungUp.push_back(fds[i].fd);
        }
        tend(hungUp);
        if (ready > 0 && fds[0].revents != 0) accept();
    }
    // Swapped out under the lock so the joins happen without it; thread is Command's last member,
    // so it is joined before the connection closes.
    std::vector<std::unique_ptr<Command>> ending;
    {
        std::lock_guard lock(commandsMu_);
        ending.swap(commands_);
    }
    // SocketReply watches this stop_source, not the jthread's own, so it must be requested here
    // for replies blocked in a write to end.
    for (auto& command : ending) command->stop.request_stop();
    ending.clear();  // each thread is joined here
    logf("[SINGLE_INSTANCE] Listener stopped gracefully");
}

void InstanceListener::tend(const std::vector<int>& hungUp) {
    std::vector<std::unique_ptr<Command>> finished;
    {
        std::lock_guard lock(commandsMu_);
        for (auto it = commands_.begin(); it != commands_.end();) {
            Command& command = **it;
            if (std::find(hungUp.begin(), hungUp.end(), command.connection.get()) != hungUp.end()) {
                command.stop.request_stop();
            }
            // finished is the thread's last write, after its shutdown, so reaping it here cannot
            // cut a reply short.
            if (command.finished) {
                finished.push_back(std::move(*it));
                it = commands_.erase(it);
            } else {
                ++it;
            }
        }
    }
    // Joined outside the lock; their threads have returned already.
}

void InstanceListener::accept() {
    UniqueFd connection(::accept4(listening_.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
    if (!connection.valid()) {
        // EAGAIN, EINTR and ECONNABORTED (a peer that gave up before being accepted) are ordinary
        // and not logged.
        if (errno != EAGAIN && errno != EINTR && errno != ECONNABORTED) {
            logf("[SINGLE_INSTANCE] Accept error: {}", std::strerror(errno));
        }
        return;
    }
    // One faulty command must not end the listener, nor the process.
    (void)runCaught("single-instance command", [&] { serve(std::move(connection)); });
}

// Runs on the listener thread, so reading the command holds up further accepts, at most for
// readTimeout_ or until stop.
void InstanceListener::serve(UniqueFd connection) {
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
        // Checked first because waitReadable takes a zero timeout as no limit.
        if (left.count() <= 0 || !waitReadable(connection.get(), left)) {
            logf("[SINGLE_INSTANCE] Failed to decode command: no command line received");
            return;
        }
        char buffer[512];
        ssize_t got = ::recv(connection.get(), buffer, sizeof(buffer), 0);
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        // End of stream or a read error ends reading; what arrived so far, even without a newline,
        // is still decoded below.
        if (got <= 0) break;
        line.append(buffer, static_cast<std::size_t>(got));
        if (line.size() > kMaxInstanceCommandBytes) {
            logf("[SINGLE_INSTANCE] Failed to decode command: command is longer than {} bytes",
                 kMaxInstanceCommandBytes);
            return;
        }
    }
    // Keeps only the first line; with no newline, npos keeps the whole text.
    line = line.substr(0, line.find('\n'));
    auto command = decodeInstanceCommand(line);
    if (!command) {
        logf("[SINGLE_INSTANCE] Failed to decode command: {}", command.errorText());
        return;
    }
    logf("[SINGLE_INSTANCE] Received command: {}", command->command);
    // Without a handler the command is only logged and the connection closes here.
    if (!handler_) return;

    std::lock_guard lock(commandsMu_);
    // Counts commands tend has not reaped yet, finished or not; with 8 entries a ninth connection
    // is closed unanswered.
    if (commands_.size() >= kMaxCommandsAtOnce) {
        logf("[SINGLE_INSTANCE] Refused command {}: {} commands are being served", command->command,
             commands_.size());
        return;
    }
    auto served = std::make_unique<Command>();
    served->connection = std::move(connection);
    Command* raw = served.get();
    // The thread touches only its own Command through raw, which stays put because the vector
    // holds unique_ptrs.
    raw->thread = std::jthread([this, raw, decoded = std::move(*command)] {
        SocketReply reply(raw->connection.get(), stopEvent_.get(), raw->stop.get_token());
        (void)runCaught("single-instance command", [&] { handler_(decoded, reply); });
        // The peer reads the end of the reply now, not when the connection is closed later.
        ::shutdown(raw->connection.get(), SHUT_WR);
        raw->finished = true;
    });
    commands_.push_back(std::move(served));
}

}  // namespace tarnwick
