/*
 * Local game server where tunnel traffic ends: a TCP acceptor and a UDP socket on loopback with
 * ports the kernel picks, served by coroutines on one io_context that runs on its own thread. Each
 * accepted connection reads the mode byte first and is passed to its handler: sink counts bytes
 * read, source writes the pattern without end, echo sends back what it read, and Hello/Idle send
 * one greeting and then read until close. The counters are atomics that the driver's thread reads
 * through GameServer's accessors; OpenCount keeps the count of open connections in step with the
 * serve coroutines, and waitForOpenConnections polls it.
 */
#include "game_server.h"

#include "game_protocol.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include <thread>
#include <utility>
#include <vector>

namespace tarnwick::bench {

namespace asio = boost::asio;
using asio::awaitable;
using asio::use_awaitable;
using tcp = asio::ip::tcp;
using udp = asio::ip::udp;
constexpr auto tuple = asio::as_tuple(use_awaitable);

namespace {

// Counts a connection as open for the lifetime of its coroutine.
class OpenCount {
public:
    // The count rises when a serve coroutine starts and falls when that coroutine ends or its
    // frame is destroyed, whatever handler it ran.
    explicit OpenCount(std::atomic<int>& count) : count_(count) { ++count_; }
    ~OpenCount() { --count_; }
    OpenCount(const OpenCount&) = delete;
    OpenCount& operator=(const OpenCount&) = delete;

private:
    std::atomic<int>& count_;
};

}  // namespace

struct GameServer::Impl {
    asio::io_context io{1};
    // Port 0 lets the kernel choose a free port; it is read back into tcpPort below.
    tcp::acceptor acceptor{io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)};
    udp::socket udpSocket{io, udp::endpoint(asio::ip::make_address("127.0.0.1"), 0)};
    const std::vector<std::uint8_t> pattern = std::vector<std::uint8_t>(kBulkChunk, 0x5a);
    std::atomic<std::uint64_t> sunk{0};
    std::atomic<std::uint64_t> datagrams{0};
    std::atomic<int> open{0};
    std::atomic<int> flowingSinks{0};
    // Members are initialised in declaration order, so these reads need acceptor and udpSocket
    // declared above them.
    const unsigned short tcpPort = acceptor.local_endpoint().port();
    const unsigned short udpPort = udpSocket.local_endpoint().port();
    std::thread thread;

    Impl() {
        // A large receive buffer, so that the server is never the one dropping datagrams.
        udpSocket.set_option(asio::socket_base::receive_buffer_size(8 << 20));
        // A backlog of 4096, so bursts of connections such as the 1000 idle ones are queued rather
        // than refused.
        acceptor.listen(4096);
        asio::co_spawn(io, acceptLoop(), asio::detached);
        asio::co_spawn(io, receiveDatagrams(), asio::detached);
        thread = std::thread([this] { io.run(); });
    }

    ~Impl() {
        io.stop();
        thread.join();
    }

    awaitable<void> acceptLoop() {
        asio::steady_timer backoff(io);
        while (true) {
            auto [ec, socket] = co_await acceptor.async_accept(tuple);
            // operation_aborted means the acceptor was cancelled or closed, which ends accepting
            // for good.
            if (ec == asio::error::operation_aborted) co_return;
            if (ec) {  // out of descriptors, most likely: give closing connections a moment
                backoff.expires_after(std::chrono::milliseconds(10));
                co_await backoff.async_wait(tuple);
                continue;
            }
            // Each connection gets its own coroutine, so a slow or idle one never holds up the
            // next accept.
            asio::co_spawn(io, serve(std::move(socket)), asio::detached);
        }
    }

    awaitable<void> serve(tcp::socket socket) {
        OpenCount counted(open);
        boost::system::error_code ignored;
        socket.set_option(tcp::no_delay(true), ignored);
        std::uint8_t mode = 0;
        if (auto [ec, n] = co_await asio::async_read(socket, asio::buffer(&mode, 1), tuple); ec) co_return;
        // A mode byte that matches no case falls through the switch, serve returns and the socket
        // closes.
        switch (static_cast<Mode>(mode)) {
            case Mode::Sink: co_await sink(socket); break;
            case Mode::Source: co_await source(socket); break;
            case Mode::Echo: co_await echo(socket); break;
            case Mode::Hello:
            case Mode::Idle: co_await greetAndIdle(socket); break;
        }
    }

    awaitable<void> sink(tcp::socket& socket) {
        std::vector<std::uint8_t> buffer(kBulkChunk);
        bool flowing = false;
        while (true) {
            auto [ec, n] = co_await socket.async_read_some(asio::buffer(buffer), tuple);
            if (ec) co_return;
            sunk.fetch_add(n, std::memory_order_relaxed);
            // exchange returns the previous value, so each sink connection adds one to
            // flowingSinks at its first read only.
            if (!std::exchange(flowing, true)) ++flowingSinks;
        }
    }

    awaitable<void> source(tcp::socket& socket) {
        while (true) {
            auto [ec, n] = co_await asio::async_write(socket, asio::buffer(pattern), tuple);
            if (ec) co_return;
        }
    }

    awaitable<void> echo(tcp::socket& socket) {
        std::vector<std::uint8_t> buffer(kBulkChunk);
        while (true) {
            auto [ec, n] = co_await socket.async_read_some(asio::buffer(buffer), tuple);
            if (ec) co_return;
            // The exact n bytes read are written back before the next read, so at most one chunk
            // per connection is in flight.
            auto [wec, written] = co_await asio::async_write(socket, asio::buffer(buffer.data(), n), tuple);
            if (wec) co_return;
        }
    }

    awaitable<void> greetAndIdle(tcp::socket& socket) {
        std::uint8_t greeting = kGreeting;
        if (auto [ec, n] = co_await asio::async_write(socket, asio::buffer(&greeting, 1), tuple); ec) co_return;
        // What arrives after the greeting is thrown away; the loop only notices when the peer
        // closes.
        std::uint8_t ignored[64];
        while (true) {
            auto [ec, n] = co_await socket.async_read_some(asio::buffer(ignored), tuple);
            if (ec) co_return;
        }
    }

    awaitable<void> receiveDatagrams() {
        std::vector<std::uint8_t> buffer(65536);
        while (true) {
            auto [ec, n] = co_await udpSocket.async_receive(asio::buffer(buffer), tuple);
            if (ec == asio::error::operation_aborted) co_return;
            // Other receive errors are skipped and receiving goes on; only datagrams received
            // without error are counted.
            if (!ec) datagrams.fetch_add(1, std::memory_order_relaxed);
        }
    }
};

GameServer::GameServer() : impl_(std::make_unique<Impl>()) {}
GameServer::~GameServer() = default;

unsigned short GameServer::tcpPort() const { return impl_->tcpPort; }
unsigned short GameServer::udpPort() const { return impl_->udpPort; }
std::uint64_t GameServer::bytesSunk() const { return impl_->sunk.load(std::memory_order_relaxed); }
std::uint64_t GameServer::datagramsReceived() const { return impl_->datagrams.load(std::memory_order_relaxed); }
int GameServer::openConnections() const { return impl_->open.load(); }
int GameServer::sinksFlowing() const { return impl_->flowingSinks.load(); }

bool GameServer::waitForOpenConnections(int count, std::chrono::milliseconds timeout) const {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    // Waits until at most `count` connections remain; returns true at once when that already
    // holds, and false only after the deadline passes with more still open.
    while (openConnections() > count) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

}  // namespace tarnwick::bench
