#pragma once
// The games behind the tunnels: one TCP echo server per tunnel on 127.0.0.1, each connection echoed until its
// visitor (through the relay and the tunnel) goes. A slow visitor slows only its own echo.

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <memory>
#include <vector>

namespace tarnwick::bench {

class EchoGames {
public:
    // `count` servers on free ports, served on `io`.
    EchoGames(boost::asio::io_context& io, int count);
    ~EchoGames();
    EchoGames(const EchoGames&) = delete;
    EchoGames& operator=(const EchoGames&) = delete;

    const std::vector<unsigned short>& ports() const { return ports_; }

private:
    std::vector<std::shared_ptr<boost::asio::ip::tcp::acceptor>> acceptors_;
    std::vector<unsigned short> ports_;
};

}  // namespace tarnwick::bench
