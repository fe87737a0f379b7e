/*
 * Provides plain HTTP and WebSocket clients for tests against a service on 127.0.0.1. httpRequest
 * runs one request on a private io_context. BridgeSocket::open connects and handshakes; the socket
 * then writes messages synchronously and reads them through runFor, which bounds each step with a
 * time-out. Each asynchronous step drives its io_context until the handler has run, so handlers
 * can safely capture locals by reference.
 */
#include "support/bridge_client.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <strings.h>

namespace tarnwick::testing {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

namespace {

constexpr auto kWait = std::chrono::seconds(20);

bool namesHost(const Headers& headers) {
    for (const auto& [name, value] : headers) {
        if (strcasecmp(name.c_str(), "Host") == 0) return true;
    }
    return false;
}

}  // namespace

std::string HttpAnswer::header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        // Checking the length first makes the case-insensitive prefix compare an exact match. The
        // first matching header wins, and an absent header gives an empty string.
        if (key.size() == name.size() && strncasecmp(key.data(), name.data(), name.size()) == 0) return value;
    }
    return "";
}

HttpAnswer httpRequest(int port, const std::string& target, const Headers& headers, const std::string& method) {
    asio::io_context io;
    beast::tcp_stream stream(io);
    stream.expires_after(kWait);
    HttpAnswer answer;
    beast::error_code ec;
    stream.async_connect(tcp::endpoint(asio::ip::address_v4::loopback(), static_cast<unsigned short>(port)),
                         [&](beast::error_code e) { ec = e; });
    io.run();
    // On any failure the answer is returned as default-constructed, with no headers or body.
    if (ec) return answer;
    http::request<http::empty_body> request{http::string_to_verb(method), target, 11};
    // A Host header is added only when the caller gave none, so a test can send a Host of its own
    // choosing.
    if (!namesHost(headers)) request.set(http::field::host, "127.0.0.1:" + std::to_string(port));
    for (const auto& [name, value] : headers) request.insert(name, value);
    http::response<http::string_body> response;
    beast::flat_buffer buffer;
    // run returns once it runs out of work, so restart is needed before the io_context can run
    // again.
    io.restart();
    http::async_write(stream, request, [&](beast::error_code e, std::size_t) {
        ec = e;
        // The read starts only after the write succeeds, so one run covers both and ec ends up
        // holding the first error.
        if (!ec) http::async_read(stream, buffer, response, [&](beast::error_code r, std::size_t) { ec = r; });
    });
    io.run();
    if (ec) return answer;
    answer.status = response.result_int();
    for (const auto& field : response) answer.headers.emplace_back(field.name_string(), field.value());
    answer.body = response.body();
    return answer;
}

struct BridgeSocket::Impl {
    asio::io_context io;
    websocket::stream<beast::tcp_stream> ws{io};
    beast::flat_buffer buffer;

    // Runs what was started until it completes or the time runs out; on time-out the socket is closed.
    bool runFor(std::chrono::milliseconds timeout, const bool& finished) {
        io.restart();
        io.run_for(timeout);
        if (finished) return true;
        // Closing the socket aborts the pending operation. The extra second of running lets its
        // handler finish while the locals it captured by reference still exist.
        beast::get_lowest_layer(ws).close();
        io.restart();
        io.run_for(std::chrono::seconds(1));
        return false;
    }
};

BridgeSocket::BridgeSocket(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
BridgeSocket::~BridgeSocket() { close(); }

Result<std::unique_ptr<BridgeSocket>> BridgeSocket::open(int port, const Headers& headers, const std::string& target) {
    auto impl = std::make_unique<Impl>();
    beast::error_code ec;
    bool finished = false;
    auto& lowest = beast::get_lowest_layer(impl->ws);
    lowest.expires_after(kWait);
    lowest.async_connect(tcp::endpoint(asio::ip::address_v4::loopback(), static_cast<unsigned short>(port)),
                         [&](beast::error_code e) {
                             ec = e;
                             finished = true;
                         });
    if (!impl->runFor(kWait, finished) || ec) return errorf("connect: {}", ec.message());
    // The stream's own timer is switched off after connecting, so later steps are bounded only by
    // runFor.
    lowest.expires_never();
    impl->ws.set_option(websocket::stream_base::decorator([headers](websocket::request_type& request) {
        for (const auto& [name, value] : headers) request.set(name, value);
    }));
    websocket::response_type response;
    finished = false;
    // A Host given by the caller becomes the handshake's host argument; otherwise the loopback
    // address and port are used.
    std::string host = namesHost(headers) ? "" : "127.0.0.1:" + std::to_string(port);
    for (const auto& [name, value] : headers) {
        if (strcasecmp(name.c_str(), "Host") == 0) host = value;
    }
    impl->ws.async_handshake(response, host, target, [&](beast::error_code e) {
        ec = e;
        finished = true;
    });
    if (!impl->runFor(kWait, finished)) return makeError("handshake timed out");
    if (ec) return errorf("status {}: {}", response.result_int(), ec.message());
    return std::unique_ptr<BridgeSocket>(new BridgeSocket(std::move(impl)));
}

bool BridgeSocket::sendText(const std::string& text) {
    beast::error_code ec;
    impl_->ws.text(true);
    impl_->ws.write(asio::buffer(text), ec);
    return !ec;
}

bool BridgeSocket::sendBinary(const std::string& bytes) {
    beast::error_code ec;
    impl_->ws.binary(true);
    impl_->ws.write(asio::buffer(bytes), ec);
    return !ec;
}

std::optional<std::string> BridgeSocket::receive(std::chrono::milliseconds timeout) {
    beast::error_code ec;
    bool finished = false;
    // Drops the previous message, so the result holds only the one read now.
    impl_->buffer.consume(impl_->buffer.size());
    impl_->ws.async_read(impl_->buffer, [&](beast::error_code e, std::size_t) {
        ec = e;
        finished = true;
    });
    // A time-out closes the socket inside runFor, so the socket is unusable after a receive that
    // timed out.
    if (!impl_->runFor(timeout, finished) || ec) return std::nullopt;
    return beast::buffers_to_string(impl_->buffer.data());
}

std::optional<std::string> BridgeSocket::call(const std::string& message) {
    if (!sendText(message)) return std::nullopt;
    return receive();
}

void BridgeSocket::close() {
    if (!impl_) return;
    beast::error_code ignored;
    // Closes the TCP socket directly, without a WebSocket close frame. Errors are ignored, and the
    // destructor calls this too.
    beast::get_lowest_layer(impl_->ws).socket().close(ignored);
}

}  // namespace tarnwick::testing
