#pragma once
// The tunnels of the run, each a client tunnel (the product's own Tunnel) carrying one public port of the relay to
// one echo game. A tunnel may be restarted on purpose (closed and opened again with its token); one that ends by
// itself is lost, and the run reports it.

#include "core/result.h"
#include "tally.h"
#include "tunnel/tunnel.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ssl/context.hpp>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

namespace tarnwick::bench {

struct TunnelPlan {
    std::string relayHost;
    int relayPort = 0;
    std::string token;
    int publicPort = 0;
    int gamePort = 0;
};

class LoadTunnel {
public:
    LoadTunnel(boost::asio::io_context& io, std::shared_ptr<boost::asio::ssl::context> tls, RelayTrust trust,
               TunnelPlan plan, Tally& tally);
    ~LoadTunnel();
    LoadTunnel(const LoadTunnel&) = delete;
    LoadTunnel& operator=(const LoadTunnel&) = delete;

    // Connects and waits until the relay acknowledged the public port; a few tries while the relay may still
    // hold the port of this token's former tunnel.
    Status open();
    // Ends this tunnel on purpose and opens it again.
    Status restart();
    void close();

    int publicPort() const { return plan_.publicPort; }
    // Up and not ended by itself.
    bool up() const { return up_; }
    // Counts the times it was (re)opened: a visitor that began under an older one was cut on purpose.
    int generation() const { return generation_; }
    bool lostByItself() const { return lost_; }

private:
    Status openOnce();

    boost::asio::io_context& io_;
    std::shared_ptr<boost::asio::ssl::context> tls_;
    RelayTrust trust_;
    TunnelPlan plan_;
    Tally& tally_;
    std::mutex mu_;
    std::unique_ptr<Tunnel> tunnel_;
    std::atomic<bool> up_{false};
    std::atomic<bool> lost_{false};
    std::atomic<int> generation_{0};
};

}  // namespace tarnwick::bench
