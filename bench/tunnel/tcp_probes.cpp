/*
 * Blocking TCP probes that speak the game server's protocol: each connection starts with a
 * one-byte Mode, where Echo carries round trips and Hello and Idle are answered with one kGreeting
 * byte. connectTo gives every socket 5 s send and receive timeouts and TCP_NODELAY, so small
 * requests go out at once and a stalled peer ends in an error instead of a hang. sendAll and
 * receiveExactly loop over partial transfers, and Fd closes a descriptor on every early return.
 * percentile reduces the sample vectors that the measurements return.
 */
#include "tcp_probes.h"

#include "game_protocol.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

namespace tarnwick::bench {

namespace {

using Clock = std::chrono::steady_clock;
// Used as whole seconds in timeval, so the value is meant to be a multiple of 1000.
constexpr int kIoTimeoutMs = 5000;

double microsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

// Closes the descriptor when it goes out of scope unless released.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    // Leaves -1 behind, so the destructor no longer closes the descriptor.
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

Result<int> connectTo(const Endpoint& target) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return errorf("socket: {}", std::strerror(errno));
    Fd guard(fd);
    // With 5000 ms this is {5, 0}: five seconds and no microseconds.
    timeval timeout{kIoTimeoutMs / 1000, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(target.port);
    ::inet_pton(AF_INET, target.host.c_str(), &address.sin_addr);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        return errorf("connect to {}:{}: {}", target.host, target.port, std::strerror(errno));
    }
    // Ownership passes to the caller only here; each earlier return lets guard close the socket.
    return guard.release();
}

Status sendAll(int fd, const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        // MSG_NOSIGNAL makes a send to a closed peer fail with EPIPE instead of raising SIGPIPE.
        ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n <= 0) return errorf("send: {}", n == 0 ? "nothing sent" : std::strerror(errno));
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return {};
}

Status receiveExactly(int fd, std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        ssize_t n = ::recv(fd, data, size, 0);
        if (n == 0) return makeError("the connection closed");
        // A receive timeout set by SO_RCVTIMEO shows up as EAGAIN.
        if (n < 0) return errorf("receive: {}", errno == EAGAIN ? "timed out" : std::strerror(errno));
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return {};
}

Status sendMode(int fd, Mode mode) {
    auto byte = static_cast<std::uint8_t>(mode);
    return sendAll(fd, &byte, 1);
}

Status expectGreeting(int fd) {
    std::uint8_t answer = 0;
    if (auto received = receiveExactly(fd, &answer, 1); !received) return received;
    if (answer != kGreeting) return makeError("unexpected greeting");
    return {};
}

}  // namespace

Result<std::vector<double>> measureRoundTrips(const Endpoint& target, int samples, std::chrono::milliseconds limit,
                                              std::size_t size) {
    auto connected = connectTo(target);
    if (!connected) return connected.error();
    Fd fd(*connected);
    if (auto sent = sendMode(fd.get(), Mode::Echo); !sent) return sent.error();
    // The answer is checked only for its length, not for its content.
    std::vector<std::uint8_t> request(size, 0x42), answer(size);
    std::vector<double> micros;
    micros.reserve(static_cast<std::size_t>(samples));
    auto deadline = Clock::now() + limit;
    // The deadline is checked only between round trips, so one in progress always finishes.
    while (static_cast<int>(micros.size()) < samples && Clock::now() < deadline) {
        auto start = Clock::now();
        if (auto sent = sendAll(fd.get(), request.data(), size); !sent) return sent.error();
        if (auto received = receiveExactly(fd.get(), answer.data(), size); !received) return received.error();
        micros.push_back(microsSince(start));
    }
    if (micros.empty()) return makeError("no round trip finished in time");
    return micros;
}

// Each sample covers connect, sending Hello and receiving the greeting; Fd closes each connection
// at the end of its iteration.
Result<std::vector<double>> measureSetup(const Endpoint& target, int samples) {
    std::vector<double> micros;
    for (int i = 0; i < samples; ++i) {
        auto start = Clock::now();
        auto connected = connectTo(target);
        if (!connected) return connected.error();
        Fd fd(*connected);
        if (auto sent = sendMode(fd.get(), Mode::Hello); !sent) return sent.error();
        if (auto greeted = expectGreeting(fd.get()); !greeted) return greeted.error();
        micros.push_back(microsSince(start));
    }
    return micros;
}

Result<IdleConnections> IdleConnections::open(const Endpoint& target, int count) {
    IdleConnections set;
    // In batches, so that a peer with a short accept queue is not flooded with connects it cannot take.
    constexpr int kBatch = 50;
    // For example, count 120 gives batches 0–49, 50–99 and 100–119: a batch is all connected
    // first, then all greetings are read.
    for (int first = 0; first < count; first += kBatch) {
        int last = std::min(count, first + kBatch);
        for (int i = first; i < last; ++i) {
            auto connected = connectTo(target);
            if (!connected) return wrapError(fmt::format("connection {}", i + 1), connected.error());
            // Stored before the mode is sent, so that the destructor of set closes it if sending
            // fails.
            set.fds_.push_back(*connected);
            if (auto sent = sendMode(*connected, Mode::Idle); !sent) return sent.error();
        }
        for (int i = first; i < last; ++i) {
            if (auto greeted = expectGreeting(set.fds_[static_cast<std::size_t>(i)]); !greeted) {
                return wrapError(fmt::format("connection {}", i + 1), greeted.error());
            }
        }
    }
    return set;
}

// The source is cleared so that its destructor closes nothing.
IdleConnections::IdleConnections(IdleConnections&& other) noexcept : fds_(std::move(other.fds_)) { other.fds_.clear(); }

IdleConnections::~IdleConnections() {
    for (int fd : fds_) ::close(fd);
}

// Takes the samples by value and sorts that copy. For 10 samples, fraction 0.95 gives rank
// ceil(9.5) = 10, the maximum, and 0.5 gives rank 5, samples[4]. The clamp maps fraction 0 to the
// smallest sample, and an empty vector gives 0.
double percentile(std::vector<double> samples, double fraction) {
    if (samples.empty()) return 0;
    std::sort(samples.begin(), samples.end());
    auto rank = static_cast<std::size_t>(std::ceil(fraction * static_cast<double>(samples.size())));
    return samples[std::clamp<std::size_t>(rank, 1, samples.size()) - 1];
}

}  // namespace tarnwick::bench
