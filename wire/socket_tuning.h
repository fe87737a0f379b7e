#pragma once
// Socket options both ends set the same way.

#include <boost/asio/ip/tcp.hpp>

namespace tarnwick::wire {

// The tunnel connection: frames are small and interactive and the writer gathers them itself (no Nagle), and the
// kernel holds only a short line of unsent bytes, because that line is shared by every connection: a game packet
// must not queue behind megabytes of a bulk transfer. It does not limit what is in flight.
void tuneTunnelSocket(boost::asio::ip::tcp::socket& socket);
// Keep-alive probes that notice a dead path within about half a minute (the client's side).
void enableKeepAlive(boost::asio::ip::tcp::socket& socket);
// A game's or visitor's connection: no Nagle, and non-blocking, because reads and writes are tried at once and
// only waited on when the socket has nothing or no room.
void tunePeerSocket(boost::asio::ip::tcp::socket& socket);

}  // namespace tarnwick::wire
