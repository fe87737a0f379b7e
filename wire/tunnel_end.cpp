/*
 * Runs one end of a tunnel that carries many connections over a single TLS stream. readFrames
 * decodes frames from the input buffer and hands each to onFrame. Socket feeds read straight into
 * outbox data frames, and kickWriter starts the one writer coroutine that drains the outbox.
 * deliverTcp writes incoming payloads to a connection's socket, queueing the rest for a
 * per-connection writer. Feeds pause on roomTimer_ while the outbox is full, and the writer wakes
 * them when it takes the bulk line. closeLink sets ended_, which every loop checks to stop.
 */
#include "wire/tunnel_end.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include <sys/socket.h>

#include <cstring>
#include <exception>

namespace tarnwick::wire {

namespace asio = boost::asio;
using asio::awaitable;
using asio::use_awaitable;
using tcp = asio::ip::tcp;
using udp = asio::ip::udp;
using namespace asio::experimental::awaitable_operators;
using Clock = std::chrono::steady_clock;

namespace {

// Twice 64 KiB: any data frame, at most 7 + 65,535 bytes, fits whole, which decodeFrame needs even
// to report it Oversized.
constexpr std::size_t kInputBufferSize = 2 * 65536;
// Compaction keeps at least this much room for the next read.
constexpr std::size_t kReadRoom = 65536;
// Datagrams read from one socket before the others get a turn.
constexpr int kDatagramsPerTurn = 64;
// Buffers larger than this are given back once they are drained.
constexpr std::size_t kKeptBufferBytes = 64 * 1024;

}  // namespace

// roomTimer_ is set to never expire, so a wait on it ends only when wakeFeeds or closeLink cancels
// it.
TunnelEnd::TunnelEnd(asio::any_io_executor executor, TlsStream stream, EndLimits limits)
    : executor_(std::move(executor)),
      stream_(std::move(stream)),
      outbox_(limits.tunnelRoom),
      in_(kInputBufferSize),
      limits_(limits),
      roomTimer_(executor_, Clock::time_point::max()) {}

TunnelEnd::~TunnelEnd() = default;

// Returns true only on the first call. Cancelling roomTimer_ lets waiting feeds see ended_, and
// closing the socket ends pending reads and writes, which then see ended_ and report no failure.
bool TunnelEnd::closeLink() {
    if (ended_) return false;
    ended_ = true;
    roomTimer_.cancel();
    boost::system::error_code ignored;
    stream_.lowest_layer().shutdown(tcp::socket::shutdown_both, ignored);
    stream_.lowest_layer().close(ignored);
    return true;
}

// --- the writer --------------------------------------------------------------------------------------------------

void TunnelEnd::spawn(awaitable<void> task, std::string_view name, std::shared_ptr<Channel> channel) {
    // The handler holds self, so the TunnelEnd outlives every spawned task; a task that ends
    // normally is ignored, and only an exception reaches onTaskFailed with its name and channel.
    asio::co_spawn(executor_, std::move(task),
                   [self = shared_from_this(), name = std::string(name), channel](const std::exception_ptr& thrown) {
                       if (!thrown) return;
                       std::string failure;
                       try {
                           std::rethrow_exception(thrown);
                       } catch (const std::exception& e) {
                           failure = e.what();
                       } catch (...) {
                           failure = "unknown exception";
                       }
                       self->onTaskFailed(name, channel, failure);
                   });
}

void TunnelEnd::dropOversized(std::size_t bytes, OversizedAt where) {
    oversizedDropped_.fetch_add(1, std::memory_order_relaxed);
    onOversizedDatagram(bytes, where);
}

void TunnelEnd::kickWriter() {
    // writing_ keeps to one writer at a time; it is set before spawning, so a second kick
    // meanwhile returns at once.
    if (ended_ || writing_ || outbox_.empty()) return;
    writing_ = true;
    spawn(runWriter(shared_from_this()), "tunnel writer");
}

awaitable<bool> TunnelEnd::writePiece(asio::steady_timer& timer, const std::uint8_t* data, std::size_t size) {
    // The write races the timer; whichever finishes first cancels the other, and index 1 means the
    // timeout won. ended_ is checked first so that a write cut short by closeLink is not reported
    // as a failure.
    timer.expires_after(limits_.writeTimeout);
    auto result = co_await (asio::async_write(stream_, asio::buffer(data, size), asio::as_tuple(use_awaitable)) ||
                            timer.async_wait(asio::as_tuple(use_awaitable)));
    if (ended_) co_return false;
    if (result.index() == 1) {
        onLinkFailure({LinkFailure::WriteTimedOut, {}});
        co_return false;
    }
    if (auto [ec, n] = std::get<0>(result); ec) {
        onLinkFailure({LinkFailure::WriteFailed, ec});
        co_return false;
    }
    co_return true;
}

// Express frames first, then the bulk line in pieces with the express frames that arrive meanwhile between them.
awaitable<void> TunnelEnd::runWriter(std::shared_ptr<TunnelEnd> self) {
    asio::steady_timer timer(self->executor_);
    Outbox& outbox = self->outbox_;
    bool alive = true;
    auto writeExpress = [&]() -> awaitable<bool> {
        // Swapping the express line out means frames queued during this write collect in a fresh
        // express_.
        outbox.takeExpress(self->expressSending_);
        bool written = co_await self->writePiece(timer, self->expressSending_.data(), self->expressSending_.size());
        self->expressSending_.clear();
        co_return written;
    };
    while (alive && !outbox.empty() && !self->ended_) {
        if (outbox.hasExpress()) {
            alive = co_await writeExpress();
            continue;
        }
        // Once the bulk line is taken, full() is false again, so waiting feeds are woken to refill
        // it while this batch is written.
        outbox.takeBulk(self->sending_, self->sendingCuts_);
        self->wakeFeeds();
        std::size_t offset = 0;
        for (std::size_t cut : self->sendingCuts_) {
            // Cuts equal to the offset would be empty writes; after a failure the remaining pieces
            // are passed over.
            if (!alive || cut == offset) continue;
            alive = co_await self->writePiece(timer, self->sending_.data() + offset, cut - offset);
            // Counting written bytes lets a connection whose lane.bulkEnd is now covered use the
            // express line again.
            outbox.bulkWritten(cut - offset);
            offset = cut;
            // Express frames go between pieces, not after the last one, since the outer loop
            // serves express first anyway.
            if (alive && offset < self->sending_.size() && outbox.hasExpress()) alive = co_await writeExpress();
        }
        self->sending_.clear();
    }
    // Buffers grown by a burst are given back; smaller ones are kept for reuse.
    if (self->sending_.capacity() > kKeptBufferBytes) self->sending_.release();
    if (self->expressSending_.capacity() > kKeptBufferBytes) self->expressSending_.release();
    outbox.releaseIdle(kKeptBufferBytes);
    self->writing_ = false;
}

void TunnelEnd::wakeFeeds() {
    if (!feedsWaiting_) return;
    feedsWaiting_ = false;
    roomTimer_.cancel();
}

awaitable<void> TunnelEnd::waitForRoom() {
    // The loop rechecks fullness after each wake, because a cancel only means the writer took the
    // line.
    while (tunnelFull() && !ended_) {
        feedsWaiting_ = true;
        co_await roomTimer_.async_wait(asio::as_tuple(use_awaitable));
    }
}

// --- the frame reader --------------------------------------------------------------------------------------------

awaitable<void> TunnelEnd::readFrames(std::size_t maxPayload) {
    auto self = shared_from_this();
    asio::steady_timer pause(executor_);
    while (!ended_) {
        while (!ended_) {
            // The frame views in_, so onFrame must be done with it before this loop reads again or
            // compacts.
            Decoded decoded = decodeFrame(in_.data() + inStart_, inEnd_ - inStart_, maxPayload);
            if (decoded.status == DecodeStatus::NeedMore) break;
            if (decoded.status == DecodeStatus::Oversized) {
                // No datagram of ours is this large; the peer's frame is passed over, not its tunnel.
                inStart_ += decoded.frame.size;
                dropOversized(decoded.frame.payloadSize, OversizedAt::Frame);
                continue;
            }
            // The frame points into the buffer, which nothing moves until the next read.
            inStart_ += decoded.frame.size;
            onFrame(decoded.frame);
        }
        if (ended_) co_return;
        // When everything is consumed, both offsets reset, which restores full room without
        // copying.
        if (inStart_ == inEnd_) {
            inStart_ = inEnd_ = 0;
        } else if (in_.size() - inEnd_ < kReadRoom) {
            std::memmove(in_.data(), in_.data() + inStart_, inEnd_ - inStart_);
            inEnd_ -= inStart_;
            inStart_ = 0;
        }
        // While readingPaused() holds, the loop polls every 50 ms instead of reading, so the bytes
        // wait in the kernel and TCP flow control slows the peer.
        while (readingPaused() && !ended_) {
            pause.expires_after(std::chrono::milliseconds(50));
            co_await pause.async_wait(asio::as_tuple(use_awaitable));
        }
        auto [ec, n] = co_await stream_.async_read_some(asio::buffer(in_.data() + inEnd_, in_.size() - inEnd_),
                                                        asio::as_tuple(use_awaitable));
        if (ec) {
            if (!ended_) onLinkFailure({LinkFailure::ReadFailed, ec});
            co_return;
        }
        inEnd_ += n;
    }
}

// --- bytes for a connection's socket -------------------------------------------------------------------------

void TunnelEnd::deliverTcp(const std::shared_ptr<Channel>& channel, const std::uint8_t* payload, std::size_t size) {
    if (size == 0 || channel->closed) return;
    // Most of the time the socket takes everything at once and nothing is queued.
    if (channel->ready && !channel->writing) {
        boost::system::error_code ec;
        std::size_t written = channel->tcpSocket->write_some(asio::buffer(payload, size), ec);
        if (ec == asio::error::would_block) {
            written = 0;
        } else if (ec) {
            onChannelFault(channel, ChannelFault::WriteFailed);
            return;
        }
        payload += written;
        size -= written;
        if (size == 0) return;
    }
    // The limit covers queued plus new bytes: with a 1 MiB limit and 900 KiB queued, a 200 KiB
    // remainder faults the channel instead of growing the queue.
    if (channel->queuedBytes() + size > limits_.socketQueueLimit) {
        onChannelFault(channel, ChannelFault::QueueFull);
        return;
    }
    channel->queue(payload, size);
    startChannelWriter(channel);
}

void TunnelEnd::startChannelWriter(const std::shared_ptr<Channel>& channel) {
    if (!channel->ready || channel->writing || channel->closed || !channel->hasPending()) return;
    channel->writing = true;
    spawn(runChannelWriter(shared_from_this(), channel), "connection writer", channel);
}

// The receiver is stalled when it takes nothing for the whole stall time; any progress restarts the clock.
awaitable<void> TunnelEnd::runChannelWriter(std::shared_ptr<TunnelEnd> self, std::shared_ptr<Channel> channel) {
    // The stall timer restarts before each write, so only one write that takes the whole
    // stallTimeout counts as a stall.
    asio::steady_timer stall(self->executor_);
    ByteBuffer batch;
    while (!channel->closed && channel->hasPending()) {
        channel->takePending(batch);
        std::size_t offset = 0;
        while (offset < batch.size() && !channel->closed) {
            stall.expires_after(self->limits_.stallTimeout);
            auto result = co_await (channel->tcpSocket->async_write_some(
                                        asio::buffer(batch.data() + offset, batch.size() - offset),
                                        asio::as_tuple(use_awaitable)) ||
                                    stall.async_wait(asio::as_tuple(use_awaitable)));
            if (channel->closed) break;
            if (result.index() == 1) {
                self->onChannelFault(channel, ChannelFault::Stalled);
                break;
            }
            auto [ec, n] = std::get<0>(result);
            if (ec) {
                self->onChannelFault(channel, ChannelFault::WriteFailed);
                break;
            }
            offset += n;
            // Reports how much of the batch is still unwritten; the final writerLeft(0) also runs
            // after a break.
            channel->writerLeft(batch.size() - offset);
        }
        channel->writerLeft(0);
        batch.clear();
    }
    channel->writing = false;
    // A closed channel is forgotten only here, after its writer stopped using the socket.
    if (channel->closed) {
        channel->forget();
    } else {
        channel->releaseIdle();
    }
}

// --- socket feeds --------------------------------------------------------------------------------------------

// Reads go straight into a data frame of the outbox; the socket is only waited on when empty.
awaitable<boost::system::error_code> TunnelEnd::feedTcp(std::shared_ptr<Channel> channel) {
    auto self = shared_from_this();
    tcp::socket& socket = *channel->tcpSocket;
    while (!channel->closed && !ended_) {
        if (tunnelFull()) {
            co_await waitForRoom();
            continue;
        }
        boost::system::error_code ec;
        // The reserved space is the tail of the bulk line; nothing is committed unless finishData
        // runs, so a failed or refused read leaves the outbox as it was.
        std::uint8_t* space = outbox_.dataSpace(kMaxTcpReadPerFrame);
        std::size_t n = socket.read_some(asio::buffer(space, kMaxTcpReadPerFrame), ec);
        if (ec == asio::error::would_block) {
            auto [waitError] = co_await socket.async_wait(tcp::socket::wait_read, asio::as_tuple(use_awaitable));
            if (waitError) co_return waitError;
            continue;
        }
        // Any other error, end of stream included, is returned to the caller.
        if (ec) co_return ec;
        if (onOutgoingData(n)) {
            outbox_.finishData(channel->lane, channel->id, n);
            kickWriter();
        }
        // A full read means more is waiting: let the other connections have a turn first.
        if (n == kMaxTcpReadPerFrame) co_await asio::post(executor_, use_awaitable);
    }
    co_return boost::system::error_code{};
}

awaitable<boost::system::error_code> TunnelEnd::feedDatagrams(udp::socket& socket, DatagramRoute route) {
    auto self = shared_from_this();
    int turn = 0;
    while (!ended_ && route.goOn()) {
        if (tunnelFull()) {
            co_await waitForRoom();
            continue;
        }
        // Datagrams are taken while they are there, a batch per turn; the socket is waited on only when empty.
        udp::endpoint from;
        boost::system::error_code ec;
        // Each receive reserves room for the largest datagram, because its size is only known
        // after reading.
        std::uint8_t* space = outbox_.dataSpace(kMaxUdpDatagram);
        // With MSG_TRUNC the kernel tells a datagram's real size, so one cut to the buffer is never sent on.
        std::size_t n = socket.receive_from(asio::buffer(space, kMaxUdpDatagram), from, MSG_TRUNC, ec);
        if (ec == asio::error::would_block) {
            // An empty socket ends the turn, so the next batch gets its full 64 datagrams.
            turn = 0;
            auto [waitError] = co_await socket.async_wait(udp::socket::wait_read, asio::as_tuple(use_awaitable));
            if (waitError) co_return waitError;
            continue;
        }
        if (ec) {
            if (route.tolerate(ec)) continue;
            co_return ec;
        }
        Channel* channel = nullptr;
        // With MSG_TRUNC, n is the datagram's real size; larger than the buffer means it was cut,
        // so nothing is committed.
        if (n > kMaxUdpDatagram) {
            dropOversized(n, OversizedAt::Socket);
        } else if (channel = route.find(from); !channel && route.open) {
            // Opening a flow adds its forward frame to the outbox, where the datagram was read: it moves first.
            std::vector<std::uint8_t> datagram(space, space + n);
            channel = route.open(from);
            if (channel && onOutgoingData(n)) {
                outbox_.appendData(channel->lane, channel->id, datagram.data(), n);
                kickWriter();
            }
        } else if (channel && onOutgoingData(n)) {
            outbox_.finishData(channel->lane, channel->id, n);
            kickWriter();
        }
        if (++turn == kDatagramsPerTurn) {
            turn = 0;
            co_await asio::post(executor_, use_awaitable);
        }
    }
    co_return boost::system::error_code{};
}

}  // namespace tarnwick::wire
