#pragma once
// One tunnel from a client, on its own strand.

#include "relay/relay.h"

#include <boost/asio/ip/tcp.hpp>

#include <memory>
#include <vector>

namespace tarnwickd {

class RelaySession : public std::enable_shared_from_this<RelaySession> {
public:
    RelaySession(boost::asio::ip::tcp::socket socket, boost::asio::ssl::context& tls, Relay& relay);
    ~RelaySession();

    void start();
    void drop();
    void inject(std::vector<std::uint8_t> frame);
    nlohmann::json describe();

    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace tarnwickd
