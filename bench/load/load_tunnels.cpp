/*
 * Keeps one client Tunnel per LoadTunnel and opens it with bounded waits and retries. openOnce
 * builds a fresh Tunnel, connects with the plan's token, then starts the single forward from the
 * public port to the echo game. Each successful connect raises the generation, and the end
 * callback marks the tunnel lost only for the current generation. open retries openOnce, close
 * ends the current Tunnel on purpose, and restart is close followed by open.
 */
#include "load_tunnels.h"

#include <chrono>
#include <thread>

namespace tarnwick::bench {

namespace {
using namespace std::chrono_literals;
// Twenty tries with 250 ms pauses make 5 s of pauses in all. Each try may also wait up to 20 s for
// the connect and 20 s for the acknowledgement.
constexpr int kOpenTries = 20;
constexpr auto kRetryPause = 250ms;
}  // namespace

LoadTunnel::LoadTunnel(boost::asio::io_context& io, std::shared_ptr<boost::asio::ssl::context> tls, RelayTrust trust,
                       TunnelPlan plan, Tally& tally)
    : io_(io), tls_(std::move(tls)), trust_(std::move(trust)), plan_(std::move(plan)), tally_(tally) {}

LoadTunnel::~LoadTunnel() { close(); }

Status LoadTunnel::openOnce() {
    std::lock_guard lock(mu_);
    // Replaces any earlier Tunnel. Its end callback holds an older generation, so it is ignored
    // from the increment below on.
    tunnel_ = std::make_unique<Tunnel>(io_, tls_, trust_, TunnelTiming{});
    auto connected = tunnel_->connect(plan_.relayHost, plan_.relayPort, plan_.token, {{"os", "linux"}, {"client", "load_bench"}});
    if (connected.wait_for(20s) != std::future_status::ready) return makeError("connect timed out");
    if (auto status = connected.get(); !status) return status;
    // Raised before start, so the callback registered below captures the new value.
    int generation = ++generation_;
    ForwardConfig forward{"load", "tcp", plan_.publicPort, "127.0.0.1", plan_.gamePort, true, ""};
    auto started = tunnel_->start({forward}, [this, generation](std::uint64_t, Error error) {
        // Only the tunnel of the current generation counts; an older one was closed on purpose.
        if (generation != generation_) return;
        up_ = false;
        lost_ = true;
        tally_.add("tunnel_lost: " + error.message);
    });
    if (started.wait_for(20s) != std::future_status::ready) return makeError("acknowledgement timed out");
    if (auto status = started.get(); !status) return status;
    // up_ becomes true only after the relay acknowledged the forward, so visitors never dial a
    // port that is not yet forwarded.
    up_ = true;
    return {};
}

Status LoadTunnel::open() {
    Status last;
    for (int attempt = 0; attempt < kOpenTries; ++attempt) {
        last = openOnce();
        if (last) return last;
        tally_.add("tunnel_open_retry");
        {
            std::lock_guard lock(mu_);
            // openOnce has already released the mutex, so it is taken again to close the failed
            // Tunnel before the next try.
            if (tunnel_) tunnel_->close(makeError("retry"), true);
        }
        std::this_thread::sleep_for(kRetryPause);
    }
    return last;
}

void LoadTunnel::close() {
    std::lock_guard lock(mu_);
    up_ = false;
    if (tunnel_) tunnel_->close(makeError("closed by the run"), true);
}

Status LoadTunnel::restart() {
    close();
    tally_.add("tunnel_restarts");
    return open();
}

}  // namespace tarnwick::bench
