#include "api/oauth_callback_server.h"

#include "core/log.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <boost/url/parse.hpp>

#include <condition_variable>
#include <mutex>

namespace tarnwick {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using asio::awaitable;
using asio::use_awaitable;
using tcp = asio::ip::tcp;

struct OAuthCallbackServer::State : std::enable_shared_from_this<State> {
    State(IoRuntime& rt, std::chrono::milliseconds timeout, std::string signInState)
        : runtime(rt), strand(asio::make_strand(rt.io())), acceptor(strand), requestTimeout(timeout),
          state(std::move(signInState)) {}

    IoRuntime& runtime;
    asio::strand<asio::io_context::executor_type> strand;
    tcp::acceptor acceptor;
    std::chrono::milliseconds requestTimeout;
    // Compared with a callback's "state" parameter when the callback carries one.
    const std::string state;
    // Must equal the Host header exactly, so a request naming "localhost:PORT" gets 421.
    std::string host;  // "127.0.0.1:PORT", once bound
    Handle handle;

    std::mutex mu;
    std::condition_variable done;
    bool claimed = false;  // a callback was taken (or the server closed): no other is handled
    bool closed = false;   // no result will come: a waiter stops waiting
    std::optional<GoogleLoginResult> result;

    // std::exchange returns the previous value, so exactly one caller gets true. Of two concurrent
    // callbacks, one proceeds and the other gets 409.
    bool claim() {
        std::lock_guard lock(mu);
        return !std::exchange(claimed, true);
    }

    void deliver(GoogleLoginResult value) {
        {
            std::lock_guard lock(mu);
            result = std::move(value);
        }
        // Waiters are woken after the lock is released, so they can take it at once.
        done.notify_all();
    }

    void closeAcceptor() {
        // The acceptor is only touched on the strand. Closing it cancels the pending accept with
        // operation_aborted, which ends acceptLoop without logging.
        asio::post(strand, [self = shared_from_this()] {
            boost::system::error_code ignored;
            self->acceptor.close(ignored);
        });
    }

    static awaitable<void> acceptLoop(std::shared_ptr<State> self) {
        while (self->acceptor.is_open()) {
            auto [ec, socket] = co_await self->acceptor.async_accept(asio::as_tuple(use_awaitable));
            if (ec) {
                if (ec != asio::error::operation_aborted) logf("[APP] Callback server error: {}", ec.message());
                co_return;
            }
            // Each connection is served in its own coroutine on the strand, so the loop goes
            // straight back to accepting.
            asio::co_spawn(self->strand, serveOne(self, beast::tcp_stream(std::move(socket))), asio::detached);
        }
    }

    // Compared in time independent of where they differ.
    static bool sameSecret(std::string_view given, std::string_view expected) {
        // A length mismatch returns at once. For equal lengths every byte is XORed and ORed in, so
        // the loop runs the whole length wherever the first difference lies.
        if (given.size() != expected.size()) return false;
        unsigned char difference = 0;
        for (std::size_t i = 0; i < given.size(); ++i) difference |= static_cast<unsigned char>(given[i] ^ expected[i]);
        return difference == 0;
    }

    static http::response<http::string_body> page(int status, std::string body, std::string_view type) {
        // 11 means HTTP/1.1; no-store keeps the browser from caching a page of this sign-in, and
        // "close" ends the connection after one answer.
        http::response<http::string_body> response{static_cast<http::status>(status), 11};
        response.set(http::field::content_type, type);
        response.set(http::field::cache_control, "no-store");
        response.set(http::field::connection, "close");
        response.body() = std::move(body);
        response.prepare_payload();
        return response;
    }

    static awaitable<CallbackOutcome> handleOnWorker(std::shared_ptr<State> self, CallbackQuery query) {
        co_return self->handle(query);
    }

    static awaitable<void> serveOne(std::shared_ptr<State> self, beast::tcp_stream stream) {
        // The deadline covers the whole read, so a slow client is dropped after requestTimeout.
        stream.expires_after(self->requestTimeout);
        beast::flat_buffer buffer;
        http::request_parser<http::empty_body> parser;
        parser.header_limit(16 * 1024);
        auto [readError, n] = co_await http::async_read(stream, buffer, parser, asio::as_tuple(use_awaitable));
        // On a timeout, oversized headers or a malformed request, the connection closes without
        // any answer.
        if (readError) co_return;
        const auto& request = parser.get();
        auto url = boost::urls::parse_origin_form(request.target());
        http::response<http::string_body> response;
        std::optional<std::string> givenState;
        if (url) {
            if (auto it = url->params().find("state"); it != url->params().end()) givenState = (*it).value;
        }
        // Checks run in order: path, host, state, then claim. A request refused earlier never
        // claims, so the real callback stays free.
        if (!url || url->path() != "/") {
            response = page(404, "not found\n", "text/plain; charset=utf-8");
        } else if (request[http::field::host] != self->host) {
            logf("[APP] Ignoring a callback addressed to another host");
            response = page(421, "not this address\n", "text/plain; charset=utf-8");
        } else if (givenState && !sameSecret(*givenState, self->state)) {
            logf("[APP] Ignoring a callback for another sign-in");
            response = page(400, oauthHTMLPage("This link belongs to another sign-in", "You can close this window.", false),
                            "text/html; charset=utf-8");
        } else if (!self->claim()) {
            response = page(409, oauthHTMLPage("Sign-in already handled", "You can close this window.", false),
                            "text/html; charset=utf-8");
        } else {
            logf("[APP] OAuth callback received: {}", std::string(url->path()));
            CallbackQuery query;
            auto params = url->params();
            if (auto it = params.find("code"); it != params.end()) query.code = (*it).value;
            if (auto it = params.find("error"); it != params.end()) query.error = (*it).value;
            // Only this callback counts: stop listening now.
            self->closeAcceptor();
            // The exchange calls the service: run it on a worker, never on an I/O thread.
            CallbackOutcome outcome =
                co_await asio::co_spawn(self->runtime.blocking(), handleOnWorker(self, std::move(query)), use_awaitable);
            response = page(outcome.status, std::move(outcome.html), "text/html; charset=utf-8");
            // The deadline is renewed because the exchange may have used up the earlier one.
            stream.expires_after(self->requestTimeout);
            co_await http::async_write(stream, response, asio::as_tuple(use_awaitable));
            // The result is delivered whether or not the write succeeded, so the waiter learns it
            // even if the browser has gone.
            self->deliver(std::move(outcome.result));
            co_return;
        }
        stream.expires_after(self->requestTimeout);
        co_await http::async_write(stream, response, asio::as_tuple(use_awaitable));
    }
};

Result<std::unique_ptr<OAuthCallbackServer>> OAuthCallbackServer::bind(IoRuntime& runtime, int port,
                                                                       std::chrono::milliseconds requestTimeout,
                                                                       std::string signInState) {
    auto state = std::make_shared<State>(runtime, requestTimeout, std::move(signInState));
    boost::system::error_code ec;
    // Port 0 lets the system pick a port; local_endpoint then gives the one really bound, used in
    // host.
    tcp::endpoint endpoint(asio::ip::address_v4::loopback(), static_cast<unsigned short>(port));
    state->acceptor.open(endpoint.protocol(), ec);
    if (!ec) state->acceptor.bind(endpoint, ec);
    if (!ec) state->acceptor.listen(asio::socket_base::max_listen_connections, ec);
    // A failure in any of open, bind or listen, such as a port already in use, ends here.
    if (ec) return errorf("listen on 127.0.0.1:{}: {}", port, ec.message());
    int bound = state->acceptor.local_endpoint().port();
    state->host = fmt::format("127.0.0.1:{}", bound);
    return std::unique_ptr<OAuthCallbackServer>(new OAuthCallbackServer(std::move(state), bound));
}

OAuthCallbackServer::~OAuthCallbackServer() { close(); }

const std::string& OAuthCallbackServer::state() const { return state_->state; }

void OAuthCallbackServer::start(Handle handle) {
    // The handle must be set before the accept loop runs, since serveOne calls it.
    state_->handle = std::move(handle);
    asio::co_spawn(state_->strand, State::acceptLoop(state_), asio::detached);
}

std::optional<GoogleLoginResult> OAuthCallbackServer::waitForResult(std::chrono::milliseconds timeout) {
    std::unique_lock lock(state_->mu);
    // On timeout, or on close without a result, the optional comes back empty. A result delivered
    // before close is still returned.
    state_->done.wait_for(lock, timeout, [&] { return state_->result.has_value() || state_->closed; });
    return state_->result;
}

void OAuthCallbackServer::close() {
    {
        std::lock_guard lock(state_->mu);
        // Setting claimed makes every later callback get 409; a callback already claimed still
        // finishes and delivers.
        state_->claimed = true;
        state_->closed = true;
    }
    state_->done.notify_all();
    state_->closeAcceptor();
}

}  // namespace tarnwick
