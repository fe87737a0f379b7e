#pragma once
// What both ends of a tunnel do alike once its text phase is over: one TLS stream carries the frames of every
// connection. The frame reader decodes what arrives and hands each frame to the end; the writer sends the outbox's
// express line first, then the bulk line in pieces with express frames between them, each piece within the write
// timeout; socket feeds read TCP connections and UDP flows straight into data frames while the outbox has room;
// TCP bytes from the tunnel go straight to their socket, and what it cannot take waits in a capped queue whose
// writer gives up on a receiver that takes nothing for the stall time.
//
// Each end derives from it and keeps only its own policy: what a frame means, how a failure ends the tunnel and
// what is logged. Everything runs on the end's one executor (a strand or a single-threaded context).

#include "wire/channel.h"
#include "wire/frames.h"
#include "wire/outbox.h"

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/steady_timer.hpp>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::wire {

using TlsStream = boost::asio::ssl::stream<boost::asio::ip::tcp::socket>;

struct EndLimits {
    // Outgoing frames beyond which socket feeds pause: enough to keep the tunnel busy, and a game packet queued
    // behind bulk transfers waits well under a millisecond on a fast link.
    std::size_t tunnelRoom = 256u << 10;
    std::chrono::milliseconds writeTimeout{5000};  // one piece written to the tunnel
    std::size_t socketQueueLimit = 4u << 20;       // bytes waiting for one connection's socket
    std::chrono::milliseconds stallTimeout{5000};  // a connection's socket takes nothing for this long
};

// Why the tunnel itself cannot go on.
struct LinkFailure {
    enum Kind { WriteTimedOut, WriteFailed, ReadFailed } kind;
    boost::system::error_code error;  // WriteFailed, ReadFailed
};

// Where a datagram too large for a frame (over kMaxUdpDatagram) was found and dropped.
enum class OversizedAt { Socket, Frame };

// Why one connection is given up while the tunnel goes on.
enum class ChannelFault { QueueFull, Stalled, WriteFailed };

class TunnelEnd : public std::enable_shared_from_this<TunnelEnd> {
public:
    virtual ~TunnelEnd();
    TunnelEnd(const TunnelEnd&) = delete;
    TunnelEnd& operator=(const TunnelEnd&) = delete;

    bool ended() const { return ended_; }
    const boost::asio::any_io_executor& executor() const { return executor_; }
    const EndLimits& limits() const { return limits_; }
    // Bytes waiting for the connections' sockets, now and at most so far.
    const QueueAccount& socketQueues() const { return *account_; }
    // Datagrams too large for a frame that were dropped: read from a UDP socket, or announced by a peer's data
    // frame. Readable from any thread.
    std::uint64_t oversizedDatagramsDropped() const { return oversizedDropped_.load(std::memory_order_relaxed); }

protected:
    TunnelEnd(boost::asio::any_io_executor executor, TlsStream stream, EndLimits limits);

    // --- each end's policy ------------------------------------------------------------------------------------
    // A complete frame from the peer. To end the tunnel, the end ends itself (see closeLink).
    virtual void onFrame(const Frame& frame) = 0;
    virtual void onLinkFailure(const LinkFailure& failure) = 0;
    // A connection that the tunnel can no longer serve; the end closes it and tells the peer.
    virtual void onChannelFault(const std::shared_ptr<Channel>& channel, ChannelFault fault) = 0;
    // Data read from a connection's socket, before it is framed; false keeps it out of the tunnel.
    virtual bool onOutgoingData(std::size_t /*bytes*/) { return true; }
    // While true, the frame reader waits instead of reading the tunnel.
    virtual bool readingPaused() const { return false; }
    // A datagram of `bytes` was dropped as too large (already counted); for the end's log.
    virtual void onOversizedDatagram(std::size_t /*bytes*/, OversizedAt /*where*/) {}
    // A task of the tunnel (see spawn) threw: the end gives up `channel` when the task served one, else the tunnel.
    virtual void onTaskFailed(std::string_view task, const std::shared_ptr<Channel>& channel,
                              const std::string& failure) = 0;

    // --- shared machinery ---------------------------------------------------------------------------------------
    // Marks the tunnel ended and closes its connection; false when it had ended already. Wakes paused feeds.
    bool closeLink();
    std::shared_ptr<QueueAccount> queueAccount() const { return account_; }

    // Runs `task` on the end's executor. Nothing it throws leaves the thread: the failure goes to onTaskFailed,
    // for `channel` when the task serves one connection.
    void spawn(boost::asio::awaitable<void> task, std::string_view name, std::shared_ptr<Channel> channel = nullptr);

    // Starts the writer when frames wait and none runs; frames added meanwhile go with its next write.
    void kickWriter();
    // Reads and dispatches frames until the tunnel ends. Bytes already read in the text phase go first.
    boost::asio::awaitable<void> readFrames(std::size_t maxPayload = kMaxPayload);

    // The TCP bytes of a data frame for `channel`: written at once when the socket takes them, else queued
    // behind its writer; a queue over the limit or a failed write is a fault of the channel.
    void deliverTcp(const std::shared_ptr<Channel>& channel, const std::uint8_t* payload, std::size_t size);
    // Starts the channel's writer when it is ready and bytes wait (after its socket connected).
    void startChannelWriter(const std::shared_ptr<Channel>& channel);

    // Reads `channel`'s TCP socket into data frames until it fails or the channel closes; the error that ended it.
    boost::asio::awaitable<boost::system::error_code> feedTcp(std::shared_ptr<Channel> channel);

    // Reads a UDP socket into data frames, a batch of datagrams per turn so that other connections get theirs.
    // `find(from)` names the channel of a datagram; when there is none, `open(from)` (if set) opens one, else the
    // datagram is dropped. `goOn()` is asked before each read; `tolerate(error)` says whether a receive error is
    // passed over. Returns the error that ended it, or none.
    struct DatagramRoute {
        std::function<Channel*(const boost::asio::ip::udp::endpoint& from)> find;
        std::function<Channel*(const boost::asio::ip::udp::endpoint& from)> open;
        std::function<bool()> goOn;
        std::function<bool(const boost::system::error_code&)> tolerate;
    };
    boost::asio::awaitable<boost::system::error_code> feedDatagrams(boost::asio::ip::udp::socket& socket,
                                                                    DatagramRoute route);

    // Feeds wait while the outbox is full; the writer wakes them when it takes the bulk line.
    bool tunnelFull() const { return outbox_.full(); }
    boost::asio::awaitable<void> waitForRoom();

    boost::asio::any_io_executor executor_;
    TlsStream stream_;
    Outbox outbox_;

    // Bytes read from the peer and not decoded yet: [inStart_, inEnd_). The text phase reads into it too.
    std::vector<std::uint8_t> in_;
    std::size_t inStart_ = 0;
    std::size_t inEnd_ = 0;

private:
    boost::asio::awaitable<bool> writePiece(boost::asio::steady_timer& timer, const std::uint8_t* data,
                                            std::size_t size);
    static boost::asio::awaitable<void> runWriter(std::shared_ptr<TunnelEnd> self);
    static boost::asio::awaitable<void> runChannelWriter(std::shared_ptr<TunnelEnd> self,
                                                         std::shared_ptr<Channel> channel);
    void wakeFeeds();
    void dropOversized(std::size_t bytes, OversizedAt where);

    EndLimits limits_;
    std::atomic<std::uint64_t> oversizedDropped_{0};
    bool ended_ = false;
    std::shared_ptr<QueueAccount> account_ = std::make_shared<QueueAccount>();

    ByteBuffer sending_;
    ByteBuffer expressSending_;
    std::vector<std::size_t> sendingCuts_;  // where the pieces of `sending_` end
    bool writing_ = false;
    boost::asio::steady_timer roomTimer_;  // never expires; cancelling it wakes feeds waiting for room
    bool feedsWaiting_ = false;
};

}  // namespace tarnwick::wire
