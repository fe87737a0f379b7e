#pragma once
// One tunnel from a client that has signed in, on the single-threaded context its socket was accepted onto.

#include "relay/relay.h"
#include "relay/tunnel_admission.h"

#include <boost/asio/ip/tcp.hpp>

#include <cstdint>
#include <memory>
#include <vector>

namespace tarnwickd {

class RelaySession : public std::enable_shared_from_this<RelaySession> {
public:
    RelaySession(AdmittedTunnel admitted, Relay& relay);
    ~RelaySession();

    void start();
    void drop();
    // Ends the tunnel (telling the client) when it runs on this token, which was deleted.
    void endForToken(std::int64_t tokenId);
    void inject(std::vector<std::uint8_t> frame);
    nlohmann::json describe();

    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace tarnwickd
