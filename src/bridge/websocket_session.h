#pragma once
// One open page on the bridge's WebSocket. It reads calls, runs each on a worker thread (several at once) and
// writes the answers and the broadcast events back in order through its strand. Answers of calls that finish
// after the page left are dropped.

#include "bridge/bridge_state.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/websocket/stream.hpp>

#include <deque>
#include <memory>
#include <string>

namespace tarnwick::bridge {

class WebSocketSession : public std::enable_shared_from_this<WebSocketSession> {
public:
    WebSocketSession(boost::asio::ip::tcp::socket&& socket, std::shared_ptr<BridgeState> state);
    ~WebSocketSession();

    // Completes the upgrade the request asked for.
    void run(boost::beast::http::request<boost::beast::http::string_body> request);
    // Queues a message for the page; from any thread.
    void send(std::shared_ptr<const std::string> message);
    // Says goodbye to the page; from any thread.
    void close();

private:
    void onAccept(boost::beast::error_code ec);
    void readNext();
    void onRead(boost::beast::error_code ec, std::size_t bytes);
    void handleMessage(std::string text);
    void startCall(Json id, std::string op, Json args);
    void finishCall(std::shared_ptr<const std::string> answer);
    void enqueue(std::shared_ptr<const std::string> message);
    void writeNext();
    void onWrite(boost::beast::error_code ec, std::size_t bytes);
    void abort();

    boost::beast::websocket::stream<boost::beast::tcp_stream> ws_;
    boost::beast::flat_buffer buffer_;
    std::shared_ptr<BridgeState> state_;
    // Touched only on the strand.
    std::deque<std::shared_ptr<const std::string>> queue_;
    std::size_t queuedBytes_ = 0;
    unsigned callsRunning_ = 0;
    bool open_ = false;
    bool closing_ = false;
};

}  // namespace tarnwick::bridge
