/*
 * Offers paced UDP load through one connected datagram socket and counts delivery by the game
 * server's datagramsReceived counter, not by replies. open waits until a first datagram gets
 * through, so path set-up is not measured. run sends at a given rate in sendmmsg batches, then
 * settle waits for stragglers before reading the counter. lossFreeRate repeats run to search for
 * the highest rate under the loss limit. The counts are differences of that counter, so any other
 * datagrams the server receives during a run count too.
 */
#include "udp_load.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>
#include <vector>

namespace tarnwick::bench {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// A run is good only when its loss is strictly below this.
constexpr double kLossLimitPercent = 1.0;
// The most datagrams per sendmmsg call, and the size of the header array.
constexpr unsigned kMaxBatch = 64;

}  // namespace

Result<UdpFlow> UdpFlow::open(const Endpoint& target, const GameServer& server) {
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return errorf("socket: {}", std::strerror(errno));
    UdpFlow flow(fd, server);
    // Asks for an 8 MiB send buffer so that bursts are less likely to fail locally; the kernel may
    // grant less.
    int buffer = 8 << 20;
    ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(target.port);
    ::inet_pton(AF_INET, target.host.c_str(), &address.sin_addr);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        return errorf("connect to {}:{}: {}", target.host, target.port, std::strerror(errno));
    }
    std::uint64_t before = server.datagramsReceived();
    auto deadline = Clock::now() + 5s;
    char hello[16] = "hello";
    // Sends a 16-byte datagram, "hello" padded with zeros, every 10 ms until the counter moves.
    while (server.datagramsReceived() == before) {
        if (Clock::now() > deadline) return makeError("no datagram reached the game server in 5 s");
        ::send(fd, hello, sizeof hello, 0);
        std::this_thread::sleep_for(10ms);
    }
    // Lets extra hello datagrams arrive now, so they do not count in the first run.
    flow.settle();
    return flow;
}

// The source keeps -1, so only the new flow closes the socket.
UdpFlow::UdpFlow(UdpFlow&& other) noexcept : fd_(std::exchange(other.fd_, -1)), server_(other.server_) {}

UdpFlow::~UdpFlow() {
    if (fd_ >= 0) ::close(fd_);
}

// Waits until nothing more arrives for 50 ms (at most 2 s): datagrams still in a queue belong to this run.
void UdpFlow::settle() {
    auto deadline = Clock::now() + 2s;
    std::uint64_t last = server_->datagramsReceived();
    while (Clock::now() < deadline) {
        std::this_thread::sleep_for(50ms);
        std::uint64_t now = server_->datagramsReceived();
        if (now == last) return;
        last = now;
    }
}

UdpStep UdpFlow::run(double perSecond, std::size_t size, std::chrono::milliseconds window) {
    std::vector<std::uint8_t> payload(size, 0x37);
    // Every header shares this one iovec, so all datagrams are the same payload and the array is
    // built only once.
    iovec part{payload.data(), payload.size()};
    std::vector<mmsghdr> batch(kMaxBatch);
    for (auto& message : batch) {
        message = mmsghdr{};
        message.msg_hdr.msg_iov = &part;
        message.msg_hdr.msg_iovlen = 1;
    }

    UdpStep step;
    step.offeredPerSecond = perSecond;
    std::uint64_t before = server_->datagramsReceived();
    auto start = Clock::now();
    auto end = start + window;
    // Paced in small bursts: every wake-up sends what the rate allows up to now.
    for (auto now = start; now < end; now = Clock::now()) {
        double elapsed = std::chrono::duration<double>(now - start).count();
        // For example, at 10000 per second and 0.0123 s elapsed, 123 are due; with 100 already
        // sent, min(23, 64) = 23 go out now.
        auto due = static_cast<std::uint64_t>(perSecond * elapsed);
        if (due <= step.sent) {
            std::this_thread::sleep_for(50us);
            continue;
        }
        auto count = static_cast<unsigned>(std::min<std::uint64_t>(due - step.sent, kMaxBatch));
        int sent = ::sendmmsg(fd_, batch.data(), count, 0);
        // A failed or partial sendmmsg is not retried here; the next pass computes what is due
        // from step.sent and sends the shortfall then.
        if (sent > 0) step.sent += static_cast<std::uint64_t>(sent);
    }
    // Measured before settle, so deliveredPerSecond divides deliveries by the sending time only.
    step.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    settle();
    step.delivered = server_->datagramsReceived() - before;
    return step;
}

// best is the highest delivered rate among good runs, not an offered rate.
double UdpFlow::lossFreeRate(std::size_t size, double start, double cap, int steps, std::chrono::milliseconds window) {
    double best = 0;       // the best delivered rate of a run under the loss limit
    double good = 0;       // the highest offered rate that stayed under the limit
    double bad = 0;        // the lowest offered rate that did not
    double offered = start;
    for (int i = 0; i < steps; ++i) {
        UdpStep step = run(offered, size, window);
        if (step.lossPercent() < kLossLimitPercent) {
            best = std::max(best, step.deliveredPerSecond());
            good = offered;
        } else {
            bad = offered;
        }
        // Until a bad rate is seen, the rate doubles up to cap: start 1000 and cap 5000 give 1000,
        // 2000, 4000, 5000, then stop if 5000 is good. After that, each run halves the gap between
        // good and bad, and the search stops once the gap is below start / 4.
        if (bad == 0) {
            if (offered >= cap) break;
            offered = std::min(cap, offered * 2);
        } else {
            offered = (good + bad) / 2;
            if (bad - good < start / 4) break;
        }
    }
    return best;
}

}  // namespace tarnwick::bench
