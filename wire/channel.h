#pragma once
// One connection or UDP flow carried through the tunnel, as either end sees it: its id, its place in the outgoing
// lines, and the TCP bytes from the tunnel that its socket could not take at once.

#include "wire/byte_buffer.h"
#include "wire/outbox.h"

#include <boost/asio/ip/tcp.hpp>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

namespace tarnwick::wire {

// Bytes waiting for the sockets of one tunnel's connections, now and at most so far.
struct QueueAccount {
    std::size_t queued = 0;
    std::size_t peak = 0;
};

class Channel {
public:
    explicit Channel(std::uint32_t channelId, std::shared_ptr<QueueAccount> account)
        : id(channelId), account_(std::move(account)) {}
    virtual ~Channel() { forget(); }
    Channel(const Channel&) = delete;
    Channel& operator=(const Channel&) = delete;

    const std::uint32_t id;
    bool closed = false;
    bool ready = false;    // its socket is connected: bytes for it may be written
    bool writing = false;  // a writer drains its queue
    Outbox::Lane lane;     // its place in the tunnel's outgoing lines
    std::optional<boost::asio::ip::tcp::socket> tcpSocket;

    // TCP bytes from the tunnel waiting for the socket, the writer's share included.
    std::size_t queuedBytes() const { return pending_.size() + writerBytes_; }
    bool hasPending() const { return !pending_.empty(); }

    void queue(const std::uint8_t* bytes, std::size_t size) {
        pending_.append(bytes, size);
        settle();
    }
    // The writer takes everything queued so far; what it has not written counts as queued.
    void takePending(ByteBuffer& into) {
        into.swap(pending_);
        pending_.clear();
        writerBytes_ = into.size();
    }
    void writerLeft(std::size_t bytes) {
        writerBytes_ = bytes;
        settle();
    }
    void releaseIdle() {
        if (pending_.empty()) pending_.release();
    }
    // A closed channel's bytes will never leave.
    void forget() {
        pending_.release();
        writerBytes_ = 0;
        settle();
    }

private:
    void settle() {
        std::size_t now = queuedBytes();
        account_->queued = account_->queued - counted_ + now;
        counted_ = now;
        account_->peak = std::max(account_->peak, account_->queued);
    }

    std::shared_ptr<QueueAccount> account_;
    ByteBuffer pending_;
    std::size_t writerBytes_ = 0;
    std::size_t counted_ = 0;
};

}  // namespace tarnwick::wire
