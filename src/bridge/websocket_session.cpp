/*
 * Serves one page over the bridge's WebSocket. run upgrades the HTTP request, and onAccept joins
 * the shared BridgeState and starts the read loop. Each text message is parsed and handed to a
 * worker through BridgeState::runOnWorker. Worker answers and messages from other threads are
 * posted back to the stream's executor, where enqueue, writeNext and onWrite keep one write in
 * flight over a queue capped in bytes. open_ and closing_ decide whether anything more is written.
 */
#include "bridge/websocket_session.h"

#include "bridge/bridge_message.h"
#include "bridge/request_guard.h"
#include "core/log.h"

#include <boost/asio/post.hpp>
#include <boost/beast/core/bind_handler.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/websocket/error.hpp>

#include <fmt/format.h>

namespace tarnwick::bridge {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;

WebSocketSession::WebSocketSession(asio::ip::tcp::socket&& socket, std::shared_ptr<BridgeState> state)
    : ws_(std::move(socket)), state_(std::move(state)) {}

// Every handler and posted lambda holds a shared_ptr to the session, so this runs only after the
// last of them has finished. It also runs when the accept failed and join was never called.
WebSocketSession::~WebSocketSession() { state_->leave(this); }

void WebSocketSession::run(beast::http::request<beast::http::string_body> request) {
    // Handshake and close have a time limit; an open page may stay silent as long as it likes.
    ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
    // A message over this limit fails the read with message_too_big, which onRead logs.
    ws_.read_message_max(state_->limits().maxMessageBytes);
    // The page offered the bridge's protocol beside its key; a browser wants one of its offers named back.
    ws_.set_option(websocket::stream_base::decorator([](websocket::response_type& response) {
        response.set(beast::http::field::sec_websocket_protocol, kBridgeProtocol);
    }));
    // shared_from_this keeps the session alive until onAccept runs, so the session must already be
    // owned by a shared_ptr when run is called.
    ws_.async_accept(request, beast::bind_front_handler(&WebSocketSession::onAccept, shared_from_this()));
}

void WebSocketSession::onAccept(beast::error_code ec) {
    // After a failed handshake open_ stays false and no read is started, so the session is
    // released once this handler returns.
    if (ec) return;
    open_ = true;
    // open_ is set before join, so a broadcast that arrives through send right after joining is
    // not dropped by enqueue.
    state_->join(this);
    readNext();
}

void WebSocketSession::readNext() {
    ws_.async_read(buffer_, beast::bind_front_handler(&WebSocketSession::onRead, shared_from_this()));
}

void WebSocketSession::onRead(beast::error_code ec, std::size_t) {
    if (ec) {
        // The page went away, or broke the protocol (a message over the limit among others): Beast has
        // already answered with the matching close code.
        if (ec == websocket::error::message_too_big) logf("[BRIDGE] Closed a page that sent a message over the limit");
        // No new read is started. With open_ false, enqueue drops later answers, and the session
        // ends once pending writes and posts release it.
        open_ = false;
        return;
    }
    bool text = ws_.got_text();
    // The message is copied out and the buffer is emptied before the next read, because async_read
    // appends to buffer_.
    std::string message = beast::buffers_to_string(buffer_.data());
    buffer_.consume(buffer_.size());
    if (text) {
        handleMessage(std::move(message));
    } else {
        // A binary frame gets an error answer with a null id, since nothing in it was parsed.
        enqueue(std::make_shared<const std::string>(encodeError(nullptr, "malformed message: expected text")));
    }
    // Reading continues at once, so one page's calls run concurrently. Answers go out in the order
    // they finish, not the order the calls arrived.
    readNext();
}

void WebSocketSession::handleMessage(std::string text) {
    BridgeCall call = parseBridgeCall(text);
    if (call.error) {
        enqueue(std::make_shared<const std::string>(encodeError(call.id, *call.error)));
        return;
    }
    // callsRunning_ counts calls handed to a worker whose answer is not yet enqueued. For example,
    // with a limit of 4 and 4 outstanding, a fifth call is answered at once with an error.
    if (callsRunning_ >= state_->limits().maxCallsPerSession) {
        enqueue(std::make_shared<const std::string>(
            encodeError(call.id, fmt::format("{}: too many calls at once", call.op))));
        return;
    }
    startCall(std::move(call.id), std::move(call.op), std::move(call.args));
}

void WebSocketSession::startCall(Json id, std::string op, Json args) {
    // The worker holds only a weak reference: a page that closes does not wait for its calls, and their answers
    // are dropped.
    std::weak_ptr<WebSocketSession> weak = weak_from_this();
    std::shared_ptr<BridgeState> state = state_;
    // id and op are copied rather than moved, because startCall still needs them for the error
    // answer if the worker refuses the job.
    auto work = [weak, state, id, op, args = std::move(args)] {
        std::string answer;
        try {
            auto result = state->call(op, args);
            answer = result ? encodeResult(id, *result) : encodeError(id, result.errorText());
        } catch (const std::exception& e) {
            // Nothing an operation does may end the process or the page's socket.
            answer = encodeError(id, fmt::format("{}: internal error: {}", op, e.what()));
        } catch (...) {
            answer = encodeError(id, fmt::format("{}: internal error", op));
        }
        if (auto self = weak.lock()) self->finishCall(std::make_shared<const std::string>(std::move(answer)));
    };
    // The count is raised before the hand-over and lowered again when runOnWorker refuses the job,
    // so it matches the answers still to come.
    ++callsRunning_;
    if (!state_->runOnWorker(std::move(work))) {
        --callsRunning_;
        enqueue(std::make_shared<const std::string>(encodeError(id, fmt::format("{}: the client is closing", op))));
    }
}

void WebSocketSession::finishCall(std::shared_ptr<const std::string> answer) {
    // This runs on a worker thread. The decrement and the enqueue are posted to the stream's
    // executor because queue_, callsRunning_ and the flags are only touched there.
    asio::post(ws_.get_executor(), [self = shared_from_this(), answer = std::move(answer)]() mutable {
        --self->callsRunning_;
        self->enqueue(std::move(answer));
    });
}

void WebSocketSession::send(std::shared_ptr<const std::string> message) {
    asio::post(ws_.get_executor(), [self = shared_from_this(), message = std::move(message)]() mutable {
        self->enqueue(std::move(message));
    });
}

void WebSocketSession::enqueue(std::shared_ptr<const std::string> message) {
    // A session that is closed or closing drops the message silently.
    if (!open_ || closing_) return;
    // For example, with a limit of 1,000,000 and 990,000 bytes waiting, a 20,000-byte message
    // closes the connection instead of growing the queue.
    if (queuedBytes_ + message->size() > state_->limits().maxQueuedBytes) {
        logf("[BRIDGE] Closed a page that stopped reading");
        return abort();
    }
    queuedBytes_ += message->size();
    queue_.push_back(std::move(message));
    // Only the message that makes the queue non-empty starts a write. Later ones are picked up by
    // onWrite, which keeps a single async_write in flight.
    if (queue_.size() == 1) writeNext();
}

void WebSocketSession::writeNext() {
    ws_.text(true);
    // The buffer points into the queued string, so the front entry must stay in queue_ until
    // onWrite has run.
    ws_.async_write(asio::buffer(*queue_.front()),
                    beast::bind_front_handler(&WebSocketSession::onWrite, shared_from_this()));
}

void WebSocketSession::onWrite(beast::error_code ec, std::size_t) {
    if (ec) {
        open_ = false;
        // After a failed write nothing more is sent, so the queue and its byte count are dropped
        // together.
        queue_.clear();
        queuedBytes_ = 0;
        return;
    }
    queuedBytes_ -= queue_.front()->size();
    queue_.pop_front();
    // Writing stops once the session is closing, even with messages still queued.
    if (!queue_.empty() && open_ && !closing_) writeNext();
}

void WebSocketSession::close() {
    asio::post(ws_.get_executor(), [self = shared_from_this()] {
        if (self->closing_) return;
        self->closing_ = true;
        // A session that never opened, or whose read or write already failed, has no handshake to
        // close, so its socket is shut directly.
        if (!self->open_) return self->abort();
        // going_away tells the page the client is leaving. The TCP socket is closed after the
        // close handshake whether or not it succeeded.
        self->ws_.async_close(websocket::close_code::going_away, [self](beast::error_code) {
            beast::error_code ignored;
            beast::get_lowest_layer(self->ws_).socket().close(ignored);
        });
    });
}

void WebSocketSession::abort() {
    // The queue stays until a write in progress has completed: it holds that write's bytes.
    open_ = false;
    closing_ = true;
    // Closing the socket makes the pending read and any write complete with an error, which ends
    // the handlers.
    beast::get_lowest_layer(ws_).close();
}

}  // namespace tarnwick::bridge
