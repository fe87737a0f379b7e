/*
 * Serves the API over TLS. listen binds an acceptor and spawns acceptLoop, which gives each
 * accepted socket a strand of its own and a serveConnection coroutine. That coroutine does the
 * handshake and then handles each request in turn: it reads the header, asks the Router for the
 * route's body limit, then reads or refuses the body. It turns the Beast message into a Request
 * for dispatch, and toMessage writes the answer back. dispatch applies any matching injected
 * fault, then runs Router::handle on the worker pool and resumes the connection with the Response.
 */
#include "http/https_server.h"

#include "http/url_encoded.h"
#include "accept_failures.h"
#include "failure_guard.h"
#include "log.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <openssl/rand.h>

#include <array>
#include <cctype>

namespace tarnwickd {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using asio::awaitable;
using asio::use_awaitable;
using asio::ip::tcp;

namespace {

// Reset before each request is read and before a refusal is written; a read or write still pending
// when it passes fails, which ends the connection.
constexpr auto kIdleTimeout = std::chrono::seconds(60);
// After refusing a body, what the peer still sends is read and dropped for a while, so that closing does not reset
// the connection before the peer has read the refusal.
constexpr std::size_t kDrainBytes = 1 << 20;
// The drain stops at whichever comes first: these 2 seconds, kDrainBytes (1 << 20 = 1048576
// bytes), or a read error such as the peer closing.
constexpr auto kDrainTime = std::chrono::seconds(2);

// Sixteen lower-case hex digits from 8 bytes of OpenSSL's random generator, high nibble first: the
// byte 0xa7 gives "a7".
std::string newRequestId() {
    unsigned char bytes[8];
    RAND_bytes(bytes, sizeof bytes);
    static constexpr char digits[] = "0123456789abcdef";
    std::string id;
    for (unsigned char b : bytes) {
        id += digits[b >> 4];
        id += digits[b & 15];
    }
    return id;
}

// The path is the target up to the first '?', still percent-encoded; the rest is parsed as a query
// string. Header names are lower-cased so Request::header finds them by one spelling, and of a
// header sent twice only the last value stays, since each one overwrites the map entry.
Request toRequest(const http::request<http::string_body>& message, int listener, const std::string& peerAddress) {
    Request request;
    request.method = std::string(message.method_string());
    std::string_view target = message.target();
    auto question = target.find('?');
    request.path = std::string(target.substr(0, question));
    if (question != std::string_view::npos) request.query = parseUrlEncoded(target.substr(question + 1));
    for (const auto& field : message) {
        std::string name(field.name_string());
        for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        request.headers[name] = std::string(field.value());
    }
    request.body = message.body();
    request.listener = listener;
    request.peerAddress = peerAddress;
    request.requestId = newRequestId();
    return request;
}

// The handler's own headers are set after Server and Content-Type, so a handler header of the same
// name replaces them; prepare_payload then sets Content-Length from the body.
http::response<http::string_body> toMessage(const Response& response, unsigned version, bool keepAlive) {
    http::response<http::string_body> message{static_cast<http::status>(response.status), version};
    message.set(http::field::server, "tarnwickd");
    message.set(http::field::content_type, response.contentType);
    for (const auto& [name, value] : response.headers) message.set(name, value);
    message.keep_alive(keepAlive);
    message.body() = response.body;
    message.prepare_payload();
    return message;
}

// Copied by value into every connection, but its members only refer to the router, pool and
// injector, which must outlive every connection. faults is null unless fault injection is on.
struct Services {
    const Router& router;
    asio::thread_pool& workers;
    FaultInjector* faults;
    std::size_t maxBodyBytes;
};

using TlsStream = beast::ssl_stream<beast::tcp_stream>;

// Answers 413 with keep-alive off, then reads and drops what the peer still sends. The request id
// is fresh because no Request was built. A limit of 8192 gives "the request body may hold at most
// 8192 bytes".
awaitable<void> refuseBody(TlsStream& stream, unsigned version, std::size_t limit) {
    Response refusal = Response::error(413, "PAYLOAD_TOO_LARGE",
                                       "the request body may hold at most " + std::to_string(limit) + " bytes",
                                       newRequestId());
    auto reply = toMessage(refusal, version, false);
    beast::get_lowest_layer(stream).expires_after(kIdleTimeout);
    co_await http::async_write(stream, reply, use_awaitable);
    beast::get_lowest_layer(stream).expires_after(kDrainTime);
    std::array<char, 16384> scratch;
    for (std::size_t drained = 0; drained < kDrainBytes;) {
        // Errors come back as values, so a timeout or the peer closing only ends the drain and
        // never throws out of the refusal.
        auto [ec, n] = co_await stream.async_read_some(asio::buffer(scratch), asio::as_tuple(use_awaitable));
        if (ec) break;
        drained += n;
    }
}

// The request is recorded before the fault lookup, and a delay is served first. After that an
// injected status wins over a malformed body, and the router runs only when there is neither. The
// malformed body keeps Response's defaults: status 200 with the JSON content type.
awaitable<Response> dispatch(Services services, Request request) {
    std::optional<FaultRule> fault;
    if (services.faults) {
        services.faults->record(request);
        fault = services.faults->match(request);
    }
    if (fault && fault->delay.count() > 0) {
        asio::steady_timer timer(co_await asio::this_coro::executor, fault->delay);
        co_await timer.async_wait(use_awaitable);
    }
    if (fault && fault->status != 0) {
        co_return Response::error(fault->status, "INJECTED_FAULT", "injected fault", request.requestId);
    }
    if (fault && fault->malformedBody) {
        Response broken;
        broken.body = "{\"this is\": not json";
        co_return broken;
    }
    // Handlers may block (hashing, SQLite); they run on the worker pool.
    co_return co_await asio::co_spawn(
        services.workers.get_executor(),
        [&]() -> awaitable<Response> {
            // The lambda captures services and request by reference, which holds because dispatch
            // waits for the worker to finish. Router::handle answers ClientError itself, so what
            // is caught here is any other exception, logged and answered 500 without its text.
            try {
                co_return services.router.handle(request);
            } catch (const std::exception& e) {
                logf("[HTTP] Handler failed for {} {}: {}", request.method, request.path, e.what());
                co_return Response::error(500, "INTERNAL_ERROR", "internal error", request.requestId);
            }
        },
        use_awaitable);
}

std::string peerAddressOf(const tcp::socket& socket) {
    boost::system::error_code ec;
    auto endpoint = socket.remote_endpoint(ec);
    if (ec) return "";
    auto address = endpoint.address();
    if (address.is_v6() && address.to_v6().is_v4_mapped()) {
        return asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6()).to_string();
    }
    return address.to_string();
}

awaitable<void> serveConnection(tcp::socket socket, asio::ssl::context& tls, Services services, int listener) {
    // Read before the socket moves into the TLS stream.
    std::string peerAddress = peerAddressOf(socket);
    TlsStream stream(std::move(socket), tls);
    try {
        // The handshake gets 30 seconds.
        beast::get_lowest_layer(stream).expires_after(std::chrono::seconds(30));
        co_await stream.async_handshake(asio::ssl::stream_base::server, use_awaitable);
        beast::flat_buffer buffer;
        while (true) {
            beast::get_lowest_layer(stream).expires_after(kIdleTimeout);
            http::request_parser<http::string_body> parser;
            parser.body_limit(boost::none);  // the route's limit applies once the header names the route
            co_await http::async_read_header(stream, buffer, parser, use_awaitable);
            const auto& header = parser.get();
            std::string_view target = header.target();
            // The limit comes from the header alone, with the query stripped, so it is known
            // before any body byte is read. A method without a route at this path gets the server
            // default.
            std::size_t limit = services.router.bodyLimit(std::string(header.method_string()),
                                                          target.substr(0, target.find('?')), services.maxBodyBytes);
            // A declared Content-Length over the limit is refused without reading the body: with
            // limit 8192, Content-Length 10000 is refused at once and 8192 is read. A body without
            // a declared length is read under the limit and refused only when it passes it.
            bool tooLarge = parser.content_length() && *parser.content_length() > limit;
            if (!tooLarge) {
                parser.body_limit(limit);
                auto [ec, n] = co_await http::async_read(stream, buffer, parser, asio::as_tuple(use_awaitable));
                if (ec == http::error::body_limit) {
                    tooLarge = true;
                } else if (ec) {
                    // Any other read error, such as a timeout or a closed connection, throws and
                    // ends the connection through the catch below.
                    throw boost::system::system_error(ec);
                }
            }
            if (tooLarge) {
                co_await refuseBody(stream, header.version(), limit);
                // A refused connection is never reused, since the rest of its body is still
                // unread; the loop ends and the TLS shutdown follows.
                break;
            }
            auto message = parser.release();
            // Taken before the message is handed on: HTTP/1.1 keeps the connection by default,
            // HTTP/1.0 only with Connection: keep-alive, and the reply mirrors the choice.
            bool keepAlive = message.keep_alive();
            Response response = co_await dispatch(services, toRequest(message, listener, peerAddress));
            auto reply = toMessage(response, message.version(), keepAlive);
            co_await http::async_write(stream, reply, use_awaitable);
            if (!keepAlive) break;
        }
        // Up to 5 seconds for the TLS close exchange; a peer that does not answer is caught below
        // like any other failure.
        beast::get_lowest_layer(stream).expires_after(std::chrono::seconds(5));
        co_await stream.async_shutdown(use_awaitable);
    } catch (const std::exception&) {
        // A peer that goes away, times out or fails the handshake ends its connection only.
    }
}

// Accepts until AcceptFailures::recover returns false for an error, and reports each success with
// accepted(). Connection coroutines are spawned without being awaited, with logFailure as their
// completion, so accepting goes on at once.
awaitable<void> acceptLoop(tcp::acceptor acceptor, asio::io_context& io, asio::ssl::context& tls, Services services,
                           int listener) {
    AcceptFailures failures("[HTTP] Listener " + std::to_string(listener));
    while (true) {
        // Each connection gets a strand of its own: sockets accepted on the acceptor's executor would share its
        // strand, and every connection's TLS and parsing would run one at a time.
        auto [ec, socket] = co_await acceptor.async_accept(asio::make_strand(io), asio::as_tuple(use_awaitable));
        if (ec) {
            if (!co_await failures.recover(ec)) co_return;
            continue;
        }
        failures.accepted();
        // The socket's executor is its new strand, so the connection's coroutine and its I/O run
        // there.
        auto executor = socket.get_executor();
        asio::co_spawn(executor, serveConnection(std::move(socket), tls, services, listener),
                       logFailure("An API connection"));
    }
}

}  // namespace

HttpsServer::HttpsServer(asio::io_context& io, asio::ssl::context& tls, const Router& router,
                         asio::thread_pool& workers, FaultInjector* faults, std::size_t maxBodyBytes)
    : io_(io), tls_(tls), router_(router), workers_(workers), faults_(faults), maxBodyBytes_(maxBodyBytes) {}

// Binding runs synchronously and throws, so a bad host or a taken port fails here rather than
// inside the loop. With port 0 the system picks the port, which local_endpoint reports. The loop
// holds the objects the server was built with, not the server itself.
unsigned short HttpsServer::listen(const std::string& host, unsigned short port, int listenerIndex) {
    tcp::endpoint endpoint(asio::ip::make_address(host), port);
    tcp::acceptor acceptor(asio::make_strand(io_));
    acceptor.open(endpoint.protocol());
    acceptor.set_option(asio::socket_base::reuse_address(true));
    acceptor.bind(endpoint);
    acceptor.listen(asio::socket_base::max_listen_connections);
    unsigned short bound = acceptor.local_endpoint().port();
    asio::co_spawn(io_,
                   acceptLoop(std::move(acceptor), io_, tls_, Services{router_, workers_, faults_, maxBodyBytes_},
                              listenerIndex),
                   logFailure("The API listener"));
    return bound;
}

}  // namespace tarnwickd
