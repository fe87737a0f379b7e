/*
 * Runs simulated visitors against the tunnels' public ports as coroutines on the shared io_context
 * and counts what happens in a Tally. Each visitor loop repeats one kind of visit until the run's
 * stop time. visitorLoop judges the quick and slow visits, while vanishing and hog visits record
 * their own counts. Each network step races a timer with the || operator, so no step outlasts its
 * time-out. echoesOnce runs one quick visit from another thread and waits on a future for the
 * answer.
 */
#include "visitors.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/asio/write.hpp>

#include <algorithm>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace tarnwick::bench {

namespace asio = boost::asio;
using asio::awaitable;
using asio::use_awaitable;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using namespace asio::experimental::awaitable_operators;
using namespace std::chrono_literals;

namespace {

constexpr auto kConnectTimeout = 5s;
constexpr auto kEchoTimeout = 10s;

// Why a visit ended early: empty when it did not.
struct Visit {
    std::string failure;
};

// as_tuple keeps a cancelled timer from throwing; the pause simply ends.
awaitable<void> pause(std::chrono::milliseconds duration) {
    asio::steady_timer timer(co_await asio::this_coro::executor, duration);
    co_await timer.async_wait(asio::as_tuple(use_awaitable));
}

awaitable<std::optional<tcp::socket>> dial(int port, std::string& failure) {
    auto executor = co_await asio::this_coro::executor;
    tcp::socket socket(executor);
    asio::steady_timer timer(executor, kConnectTimeout);
    tcp::endpoint target(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port));
    // With || the first operation to finish wins and the other is cancelled; index 0 is the
    // connect and index 1 the timer.
    auto result = co_await (socket.async_connect(target, asio::as_tuple(use_awaitable)) ||
                            timer.async_wait(asio::as_tuple(use_awaitable)));
    if (result.index() == 1) {
        failure = "connect: timed out";
        co_return std::nullopt;
    }
    if (auto [ec] = std::get<0>(result); ec) {
        failure = "connect: " + ec.message();
        co_return std::nullopt;
    }
    // Turns off Nagle batching, so small echoes are sent at once.
    socket.set_option(tcp::no_delay(true));
    co_return std::move(socket);
}

// Writes all of `bytes` and reads them back within the time.
awaitable<std::string> echo(tcp::socket& socket, const std::vector<char>& bytes) {
    asio::steady_timer timer(socket.get_executor(), kEchoTimeout);
    // back has the exact size of bytes, so async_read waits for the whole echo, not just its first
    // piece.
    std::vector<char> back(bytes.size());
    auto exchange = [&]() -> awaitable<std::string> {
        auto [writeError, written] = co_await asio::async_write(socket, asio::buffer(bytes), asio::as_tuple(use_awaitable));
        if (writeError) co_return "write: " + writeError.message();
        auto [readError, read] = co_await asio::async_read(socket, asio::buffer(back), asio::as_tuple(use_awaitable));
        if (readError) co_return "read: " + readError.message();
        // An empty string means the echo matched, and callers treat empty as success.
        co_return back == bytes ? "" : "echo differs";
    };
    auto result = co_await (exchange() || timer.async_wait(asio::as_tuple(use_awaitable)));
    if (result.index() == 1) co_return "echo: timed out";
    co_return std::get<0>(result);
}

void resetOnClose(tcp::socket& socket) {
    boost::system::error_code ignored;
    // Linger on with a zero time makes close send a reset instead of an orderly shutdown, dropping
    // any unsent data.
    socket.set_option(asio::socket_base::linger(true, 0), ignored);
    socket.close(ignored);
}

awaitable<Visit> quickVisit(int port, std::mt19937& random) {
    Visit visit;
    auto socket = co_await dial(port, visit.failure);
    if (!socket) co_return visit;
    // The size is 1 to 16384 bytes, drawn from the caller's generator, so one seed always gives
    // the same sequence of visits.
    std::vector<char> bytes(std::uniform_int_distribution<std::size_t>(1, 16384)(random));
    for (auto& b : bytes) b = static_cast<char>(random());
    visit.failure = co_await echo(*socket, bytes);
    boost::system::error_code ignored;
    socket->shutdown(tcp::socket::shutdown_both, ignored);
    socket->close(ignored);
    co_return visit;
}

// Sends 256 KB and takes the echo in 4 KB sips, 50 ms apart, for two seconds; then goes politely.
awaitable<Visit> slowVisit(int port) {
    Visit visit;
    auto socket = co_await dial(port, visit.failure);
    if (!socket) co_return visit;
    // The whole 256 KB is written before any reading, so the echo's bytes pile up toward this
    // visitor while it reads slowly.
    std::vector<char> bytes(256 * 1024, 's');
    asio::steady_timer timer(socket->get_executor(), kEchoTimeout);
    auto written = co_await (asio::async_write(*socket, asio::buffer(bytes), asio::as_tuple(use_awaitable)) ||
                             timer.async_wait(asio::as_tuple(use_awaitable)));
    if (written.index() == 1) {
        visit.failure = "slow write: timed out";
        co_return visit;
    }
    if (auto [ec, n] = std::get<0>(written); ec) {
        visit.failure = "slow write: " + ec.message();
        co_return visit;
    }
    std::vector<char> sip(4096);
    // Forty sips of 4096 bytes take 160 KB of the 256 KB echo over about two seconds; the rest is
    // never read before the close.
    for (int i = 0; i < 40; ++i) {
        co_await pause(50ms);
        // Re-armed for each sip, so each read gets its own 10 s rather than sharing one deadline.
        timer.expires_after(kEchoTimeout);
        auto read = co_await (asio::async_read(*socket, asio::buffer(sip), asio::as_tuple(use_awaitable)) ||
                              timer.async_wait(asio::as_tuple(use_awaitable)));
        if (read.index() == 1) {
            visit.failure = "slow read: timed out";
            co_return visit;
        }
        if (auto [ec, n] = std::get<0>(read); ec) {
            visit.failure = "slow read: " + ec.message();
            co_return visit;
        }
    }
    boost::system::error_code ignored;
    socket->close(ignored);
    co_return visit;
}

// Sends 64 KB and is gone without reading the echo: every other one resets, the rest close.
awaitable<void> vanishingVisit(int port, bool reset, Tally& tally) {
    std::string failure;
    auto socket = co_await dial(port, failure);
    if (!socket) co_return;
    std::vector<char> bytes(64 * 1024, 'v');
    // The write's outcome is not checked: the visitor leaves either way, after at most 2 s of
    // writing.
    asio::steady_timer timer(socket->get_executor(), 2s);
    co_await (asio::async_write(*socket, asio::buffer(bytes), asio::as_tuple(use_awaitable)) ||
              timer.async_wait(asio::as_tuple(use_awaitable)));
    co_await pause(20ms);
    if (reset) {
        resetOnClose(*socket);
        tally.add("vanishing_reset");
    } else {
        boost::system::error_code ignored;
        socket->close(ignored);
        tally.add("vanishing_closed");
    }
}

// Sends as fast as it can and never reads, for up to eight seconds (longer than the relay's five-second stall
// limit) or until the run ends: the relay should cut it off once its queue for this visitor is full or the visitor
// has taken nothing for the stall limit. Then it resets.
awaitable<void> hogVisit(int port, Clock::time_point runEnds, Tally& tally) {
    std::string failure;
    auto socket = co_await dial(port, failure);
    if (!socket) co_return;
    std::vector<char> chunk(64 * 1024, 'h');
    std::size_t sent = 0;
    // Ends at 8 s or at the run's end, whichever comes first.
    auto until = std::min(Clock::now() + 8s, runEnds);
    asio::steady_timer timer(socket->get_executor());
    std::string end = "hog_gave_up";
    while (Clock::now() < until) {
        // The deadline is fixed, so each write gets only the time left before until.
        timer.expires_at(until);
        auto written = co_await (asio::async_write(*socket, asio::buffer(chunk), asio::as_tuple(use_awaitable)) ||
                                 timer.async_wait(asio::as_tuple(use_awaitable)));
        // The timer winning means the write was still pending at the deadline, and the result
        // stays hog_gave_up.
        if (written.index() == 1) break;
        if (auto [ec, n] = std::get<0>(written); ec) {
            end = "hog_cut_by_relay";
            break;
        }
        // Counted only after a whole chunk is written, so the total never includes a partly
        // written chunk.
        sent += chunk.size();
    }
    tally.add(end);
    tally.add("hog_bytes_sent", static_cast<std::int64_t>(sent));
    resetOnClose(*socket);
}

awaitable<void> visitorLoop(VisitorRun run, LoadTunnel& tunnel, VisitorKind kind, unsigned seed) {
    std::mt19937 random(seed);
    // Even seeds start with a reset, and each vanishing visit after that switches between reset
    // and close.
    bool reset = seed % 2 == 0;
    while (Clock::now() < run.stopAt) {
        // While the tunnel is down, whether restarting or lost, the loop checks again every 100 ms
        // instead of dialling.
        if (!tunnel.up()) {
            co_await pause(100ms);
            continue;
        }
        // Taken before the visit. A failure after which the generation differs or the tunnel is
        // down counts as cut by a restart, not as an error.
        int generation = tunnel.generation();
        Visit visit;
        const char* name = "quick";
        switch (kind) {
            case VisitorKind::Quick:
                visit = co_await quickVisit(tunnel.publicPort(), random);
                break;
            case VisitorKind::Slow:
                name = "slow";
                visit = co_await slowVisit(tunnel.publicPort());
                break;
            case VisitorKind::Vanishing:
                co_await vanishingVisit(tunnel.publicPort(), reset, run.tally);
                reset = !reset;
                break;
            case VisitorKind::Hog:
                co_await hogVisit(tunnel.publicPort(), run.stopAt, run.tally);
                // Waits half a second before the next hog connection.
                co_await pause(500ms);
                break;
        }
        if (kind == VisitorKind::Quick || kind == VisitorKind::Slow) {
            if (visit.failure.empty()) {
                run.tally.add(std::string(name) + "_ok");
            } else if (generation != tunnel.generation() || !tunnel.up()) {
                run.tally.add(std::string(name) + "_cut_by_tunnel_restart");
            } else {
                run.tally.add("error: " + std::string(name) + ": " + visit.failure);
            }
        }
        // A random 5 to 40 ms gap between visits.
        co_await pause(std::chrono::milliseconds(std::uniform_int_distribution<int>(5, 40)(random)));
    }
}

}  // namespace

void startVisitorLoop(const VisitorRun& run, LoadTunnel& tunnel, VisitorKind kind, unsigned seed) {
    // Detached: nothing waits for the loop, which ends only at run.stopAt, so the tunnel it holds
    // by reference must live until then.
    asio::co_spawn(run.io, visitorLoop(run, tunnel, kind, seed), asio::detached);
}

bool echoesOnce(asio::io_context& io, int publicPort, std::chrono::milliseconds timeout) {
    auto visit = asio::co_spawn(
        io,
        [publicPort]() -> awaitable<bool> {
            // Seeded with the port number, so each port gets the same payload every time.
            std::mt19937 random(publicPort);
            Visit visit = co_await quickVisit(publicPort, random);
            co_return visit.failure.empty();
        },
        asio::use_future);
    // This thread blocks on the future, so io must be run by other threads. On a time-out the
    // answer is false while the visit goes on until its own time-outs end it.
    return visit.wait_for(timeout) == std::future_status::ready && visit.get();
}

}  // namespace tarnwick::bench
