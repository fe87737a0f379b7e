/*
 * Serves one TCP connection. It reads a request under a deadline, gathers the facts the request
 * guard needs, and lets admitRequest refuse it, redirect it with the session cookie, or admit it.
 * An admitted upgrade to /bridge hands the socket to a new WebSocketSession, and this session ends
 * there. Any other admitted GET or HEAD gets an embedded interface file. reply writes the answer
 * and, when keep-alive holds and the write succeeded, loops back to readRequest. The shared_ptr
 * captured in each handler keeps the session alive between the asynchronous steps.
 */
#include "bridge/http_session.h"

#include "bridge/interface_files.h"
#include "bridge/request_guard.h"
#include "bridge/websocket_session.h"

#include <boost/beast/core/bind_handler.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/span_body.hpp>
#include <boost/beast/http/write.hpp>
#include <boost/beast/websocket/rfc6455.hpp>
#include <boost/url/parse.hpp>

namespace tarnwick::bridge {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;

namespace {

using Request = http::request<http::string_body>;

// The only path on which a WebSocket upgrade is taken; an upgrade to any other path gets 404 and
// the connection closes.
constexpr std::string_view kBridgePath = "/bridge";

// Headers of every answer: nothing is cached across starts, sniffed, framed or given away as a referrer.
template <class Body>
void setCommonHeaders(http::response<Body>& response, std::string_view cacheControl) {
    response.set(http::field::cache_control, cacheControl);
    response.set("X-Content-Type-Options", "nosniff");
    response.set("X-Frame-Options", "DENY");
    response.set("Referrer-Policy", "no-referrer");
}

// Used for the error answers. Callers pass the same keepAlive flag here and to reply, so an answer
// that announces a close is followed by one.
http::message_generator plainText(const Request& request, http::status status, std::string_view text,
                                  bool keepAlive) {
    http::response<http::string_body> response{status, request.version()};
    response.set(http::field::content_type, "text/plain; charset=utf-8");
    setCommonHeaders(response, "no-store");
    response.body() = std::string(text);
    response.keep_alive(keepAlive);
    response.prepare_payload();
    return response;
}

// The HandOverCookie case is answered with 303 See Other to the root, setting the session cookie
// tied to this port so the page's following requests carry it.
http::message_generator handOverCookie(const Request& request, const BridgeState& state) {
    http::response<http::empty_body> response{http::status::see_other, request.version()};
    // The fragment stays with the page (browsers keep it across this redirect and never send it): the page takes
    // the secret from it for its WebSocket.
    response.set(http::field::location, "/#" + state.secret().value());
    response.set(http::field::set_cookie, sessionCookie(state.session(), state.port()));
    setCommonHeaders(response, "no-store");
    response.keep_alive(request.keep_alive());
    response.prepare_payload();
    return response;
}

http::message_generator serveFile(const Request& request, const EmbeddedFile& file) {
    // index.html is never stored; every other file may be stored, but no-cache makes the browser
    // revalidate it before use.
    std::string_view cacheControl = file.path == "index.html" ? "no-store" : "no-cache";
    // A HEAD answer carries GET's headers and a Content-Length set by hand. prepare_payload is
    // skipped because the body here is empty.
    if (request.method() == http::verb::head) {
        http::response<http::empty_body> response{http::status::ok, request.version()};
        response.set(http::field::content_type, file.contentType);
        setCommonHeaders(response, cacheControl);
        response.content_length(file.bytes.size());
        response.keep_alive(request.keep_alive());
        return response;
    }
    http::response<http::span_body<const char>> response{http::status::ok, request.version()};
    response.set(http::field::content_type, file.contentType);
    setCommonHeaders(response, cacheControl);
    // The span points straight into the embedded bytes, which are compiled into the program, so
    // nothing is copied per request.
    response.body() = http::span_body<const char>::value_type(file.bytes.data(), file.bytes.size());
    response.keep_alive(request.keep_alive());
    response.prepare_payload();
    return response;
}

// Copies out only what admitRequest looks at. Every Cookie and Sec-WebSocket-Protocol header is
// kept, since a request may carry several of each.
RequestFacts factsOf(const Request& request) {
    RequestFacts facts;
    facts.host = request[http::field::host];
    if (auto origin = request.find(http::field::origin); origin != request.end()) facts.origin = origin->value();
    for (auto [it, end] = request.equal_range(http::field::cookie); it != end; ++it) {
        facts.cookieHeaders.push_back(it->value());
    }
    facts.upgrade = beast::websocket::is_upgrade(request);
    for (auto [it, end] = request.equal_range(http::field::sec_websocket_protocol); it != end; ++it) {
        facts.protocolHeaders.push_back(it->value());
    }
    return facts;
}

}  // namespace

HttpSession::HttpSession(asio::ip::tcp::socket&& socket, std::shared_ptr<BridgeState> state)
    : stream_(std::move(socket)), state_(std::move(state)) {}

void HttpSession::run() { readRequest(); }

void HttpSession::readRequest() {
    // Beast's parser handles a single message, so a kept-alive connection needs a fresh one for
    // each request.
    parser_.emplace();
    // Only GET requests are served; a body is read (so a wrong method gets an answer) but kept small.
    parser_->header_limit(16 * 1024);
    // A header or body above 16 KiB fails the read, which then ends the connection in onRead.
    parser_->body_limit(16 * 1024);
    // The deadline covers reading the whole request; once it passes, the read fails and onRead
    // closes the connection.
    stream_.expires_after(state_->limits().requestTimeout);
    http::async_read(stream_, buffer_, *parser_, beast::bind_front_handler(&HttpSession::onRead, shared_from_this()));
}

void HttpSession::onRead(beast::error_code ec, std::size_t) {
    // Any read error ends the session: end of stream, the timeout or an exceeded limit. The send
    // side is shut down and no handler holds a shared_ptr any more.
    if (ec) {
        beast::error_code ignored;
        stream_.socket().shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
        return;
    }
    Request request = parser_->release();
    RequestFacts facts = factsOf(request);
    // The target must be in origin form (a path with an optional query). Anything else gets 400
    // and the connection closes.
    auto url = boost::urls::parse_origin_form(request.target());
    if (!url) return reply(plainText(request, http::status::bad_request, "Bad request\n", false), false);
    std::string path = url->path();
    facts.path = path;
    // When the query holds several secret parameters, only the first one found is used.
    if (auto secret = url->params().find("secret"); secret != url->params().end()) facts.secret = (*secret).value;

    // The guard decides before any routing, so a file, a 404 or an upgrade is only ever given to a
    // request it admitted.
    Admission admission = admitRequest(facts, state_->secret(), state_->session(), state_->port());
    switch (admission.kind) {
        case Admission::Kind::Refused:
            return reply(plainText(request, http::status::forbidden, admission.reason, false), false);
        case Admission::Kind::HandOverCookie:
            return reply(handOverCookie(request, *state_), request.keep_alive());
        case Admission::Kind::Admitted:
            break;
    }

    if (facts.upgrade) {
        if (path != kBridgePath) return reply(plainText(request, http::status::not_found, "Not found\n", false), false);
        // The deadline is cleared before the socket leaves this stream, and the request goes along
        // to the WebSocket session, which owns the socket from here on.
        stream_.expires_never();
        std::make_shared<WebSocketSession>(stream_.release_socket(), state_)->run(std::move(request));
        return;
    }
    // Upgrades were handled above; any other method gets 405 and the connection closes.
    if (request.method() != http::verb::get && request.method() != http::verb::head) {
        return reply(plainText(request, http::status::method_not_allowed, "Method not allowed\n", false), false);
    }
    const EmbeddedFile* file = findInterfaceFile(embeddedInterfaceFiles(), path);
    // Unlike the other error answers, an unknown path keeps the connection open when the client
    // asked for keep-alive.
    if (!file) return reply(plainText(request, http::status::not_found, "Not found\n", request.keep_alive()),
                            request.keep_alive());
    reply(serveFile(request, *file), request.keep_alive());
}

void HttpSession::reply(http::message_generator response, bool keepAlive) {
    // The same timeout bounds the write, so a client that stops reading cannot hold the session
    // open.
    stream_.expires_after(state_->limits().requestTimeout);
    beast::async_write(stream_, std::move(response),
                       [self = shared_from_this(), keepAlive](beast::error_code ec, std::size_t) {
                           // After a successful write with keep-alive, the session reads the next
                           // request; otherwise it half-closes and the last shared_ptr goes away.
                           if (!ec && keepAlive) return self->readRequest();
                           beast::error_code ignored;
                           self->stream_.socket().shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
                       });
}

}  // namespace tarnwick::bridge
