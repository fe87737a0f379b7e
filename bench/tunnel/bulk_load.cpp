/*
 * Runs the bulk connections behind BulkLoad. The constructor spawns one coroutine per connection
 * on a private io_context and starts one thread to run it; the destructor stops the context and
 * joins that thread. Each coroutine connects, sends the single mode byte of the game protocol,
 * then either writes the pattern without end (down) or reads and counts (up). The counters are
 * atomics because the driver's thread reads them through the accessors while the I/O thread
 * updates them.
 */
#include "bulk_load.h"

#include "game_protocol.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include <atomic>
#include <thread>
#include <utility>
#include <vector>

namespace tarnwick::bench {

namespace asio = boost::asio;
using asio::awaitable;
using tcp = asio::ip::tcp;
// as_tuple hands errors back as values next to the result, so a failed operation ends a loop
// instead of throwing out of the coroutine.
constexpr auto tuple = asio::as_tuple(asio::use_awaitable);

struct BulkLoad::Impl {
    // The concurrency hint of 1 matches the single thread that runs this context.
    asio::io_context io{1};
    const std::vector<std::uint8_t> pattern = std::vector<std::uint8_t>(kBulkChunk, 0xa5);
    std::atomic<std::uint64_t> received{0};
    std::atomic<int> failed{0};
    std::atomic<int> flowing{0};
    std::thread thread;

    Impl(Endpoint target, int connections, Direction direction) {
        tcp::endpoint endpoint(asio::ip::make_address(target.host), target.port);
        for (int i = 0; i < connections; ++i) asio::co_spawn(io, run(endpoint, direction), asio::detached);
        // The thread starts only after every coroutine is spawned, so io.run() does not return
        // early for lack of work.
        thread = std::thread([this] { io.run(); });
    }

    ~Impl() {
        // Stopping the context drops every coroutine; their sockets close with it.
        io.stop();
        thread.join();
    }

    awaitable<void> run(tcp::endpoint endpoint, Direction direction) {
        tcp::socket socket(io);
        if (auto [ec] = co_await socket.async_connect(endpoint, tuple); ec) {
            ++failed;
            co_return;
        }
        boost::system::error_code ignored;
        socket.set_option(tcp::no_delay(true), ignored);
        // Down asks the server to discard what this side writes; Up asks it to send without end.
        std::uint8_t mode = static_cast<std::uint8_t>(direction == Direction::Down ? Mode::Sink : Mode::Source);
        if (auto [ec, n] = co_await asio::async_write(socket, asio::buffer(&mode, 1), tuple); ec) {
            ++failed;
            co_return;
        }
        if (direction == Direction::Down) {
            while (true) {
                auto [ec, n] = co_await asio::async_write(socket, asio::buffer(pattern), tuple);
                if (ec) break;
            }
        } else {
            std::vector<std::uint8_t> buffer(kBulkChunk);
            bool started = false;
            while (true) {
                auto [ec, n] = co_await socket.async_read_some(asio::buffer(buffer), tuple);
                if (ec) break;
                received.fetch_add(n, std::memory_order_relaxed);
                // exchange returns the old value, so each connection bumps flowing once, at its
                // first successful read.
                if (!std::exchange(started, true)) ++flowing;
            }
        }
        // Both loops leave only on an error, so every coroutine that gets this far counts as one
        // failure.
        ++failed;  // a bulk connection only ends early when something broke
    }
};

BulkLoad::BulkLoad(Endpoint target, int connections, Direction direction)
    : impl_(std::make_unique<Impl>(std::move(target), connections, direction)) {}
BulkLoad::~BulkLoad() = default;

// Relaxed is enough: the value is a running total with no other data ordered by it.
std::uint64_t BulkLoad::bytesReceived() const { return impl_->received.load(std::memory_order_relaxed); }
int BulkLoad::failures() const { return impl_->failed.load(); }
int BulkLoad::receiving() const { return impl_->flowing.load(); }

}  // namespace tarnwick::bench
