#pragma once
// TLS to a relay: verified against the system store, an extra CA bundle or a pinned certificate digest, and
// always against the relay's address (IP address or host name).

#include "core/result.h"
#include "tunnel/tunnel_options.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/stream.hpp>

#include <memory>

namespace tarnwick {

Result<std::shared_ptr<boost::asio::ssl::context>> makeRelayTlsContext(const RelayTrust& trust);

// Sets the name checks (and SNI for host names) on a stream before its handshake.
Status prepareRelayStream(boost::asio::ssl::stream<boost::asio::ip::tcp::socket>& stream, const std::string& host,
                          const RelayTrust& trust);

}  // namespace tarnwick
