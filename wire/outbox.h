#pragma once
// Frames waiting for the tunnel connection, in two lines. Every connection shares one TLS stream, so a game packet
// queued behind a bulk transfer waits until the bytes ahead of it are written; on a home uplink that is tens of
// milliseconds per 100 KB. Small frames therefore go in an express line that the writer serves first, as long as
// their connection has nothing waiting in the bulk line: a connection's frames never overtake each other.

#include "wire/frames.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tarnwick::wire {

class Outbox {
public:
    // Frames up to this size may take the express line (a game packet; a bulk read fills whole frames).
    static constexpr std::size_t kSmallPayload = 2048;
    // Beyond this, small frames queue in the bulk line too: the express line stays short by design.
    static constexpr std::size_t kExpressRoom = 64 * 1024;
    // The bulk line leaves in pieces of about this size that end between frames; express frames go between them.
    static constexpr std::size_t kPieceBytes = 64 * 1024;

    // Where one connection's bulk frames end in the bulk line's byte count; one per connection, kept by its owner.
    struct Lane {
        std::uint64_t bulkEnd = 0;
    };

    explicit Outbox(std::size_t bulkRoom) : bulkRoom_(bulkRoom) {}

    // The lane of a connection that starts now: behind everything already in the bulk line, so that it never
    // overtakes frames of an earlier connection that had the same id.
    Lane newLane() const { return Lane{bulkAppended_}; }

    bool empty() const { return bulk_.empty() && express_.empty(); }
    // Readers pause while the bulk line is this full; the writer wakes them when it takes the line.
    bool full() const { return bulk_.size() >= bulkRoom_; }

    // Room to read a payload of up to `maxPayload` bytes straight into a data frame; finishData() adds the frame.
    std::uint8_t* dataSpace(std::size_t maxPayload) { return wire::dataSpace(bulk_, maxPayload); }
    void finishData(Lane& lane, std::uint32_t id, std::size_t payloadSize) {
        if (mayExpress(lane, payloadSize)) {
            wire::appendData(express_, id, bulk_.data() + bulk_.size() + kDataHeaderSize, payloadSize);
            return;
        }
        noteFrameStart();
        wire::finishData(bulk_, id, payloadSize);
        markBulk(lane, kDataHeaderSize + payloadSize);
    }
    void appendData(Lane& lane, std::uint32_t id, const std::uint8_t* payload, std::size_t size) {
        if (mayExpress(lane, size)) {
            wire::appendData(express_, id, payload, size);
            return;
        }
        noteFrameStart();
        wire::appendData(bulk_, id, payload, size);
        markBulk(lane, kDataHeaderSize + size);
    }
    // A whole frame of a connection (the relay's forward frame that opens it), in order with its data.
    void appendFrame(Lane& lane, const std::uint8_t* frame, std::size_t size) {
        if (mayExpress(lane, size)) {
            express_.append(frame, size);
            return;
        }
        noteFrameStart();
        bulk_.append(frame, size);
        markBulk(lane, size);
    }
    // A connection's control frame (a close) keeps its place behind the connection's data.
    void appendControl(Lane& lane, FrameType type, std::uint32_t id) {
        if (mayExpress(lane, 0)) {
            appendHeader(express_, type, id);
            return;
        }
        noteFrameStart();
        appendHeader(bulk_, type, id);
        markBulk(lane, kHeaderSize);
    }
    // Frames of the tunnel itself (heartbeats) go ahead; raw bytes (the configuration line) go in the bulk line.
    void appendTunnelControl(FrameType type) { appendHeader(express_, type, 0); }
    void appendRaw(const void* bytes, std::size_t size) {
        noteFrameStart();
        bulk_.append(bytes, size);
        bulkAppended_ += size;
    }

    // The writer's side: it takes a whole line and reports bulk bytes as they are written, which lets the
    // connections whose bulk frames are all out use the express line again.
    void takeExpress(ByteBuffer& into) {
        into.swap(express_);
        express_.clear();
    }
    // `cuts` receives the offsets where pieces of the taken line end (the line's end is the last one).
    void takeBulk(ByteBuffer& into, std::vector<std::size_t>& cuts) {
        into.swap(bulk_);
        bulk_.clear();
        cuts.swap(cuts_);
        cuts_.clear();
        cuts.push_back(into.size());
        pieceStart_ = 0;
    }
    bool hasExpress() const { return !express_.empty(); }
    bool hasBulk() const { return !bulk_.empty(); }
    void bulkWritten(std::size_t bytes) { bulkWritten_ += bytes; }

    // Gives memory back after a burst.
    void releaseIdle(std::size_t keptBytes) {
        if (bulk_.empty() && bulk_.capacity() > keptBytes) bulk_.release();
        if (express_.empty() && express_.capacity() > keptBytes) express_.release();
    }

private:
    bool mayExpress(const Lane& lane, std::size_t payloadSize) const {
        return payloadSize <= kSmallPayload && lane.bulkEnd <= bulkWritten_ && express_.size() < kExpressRoom;
    }
    // A frame is about to start at the end of the bulk line: the piece before it ends here once it is big enough.
    void noteFrameStart() {
        if (bulk_.size() - pieceStart_ < kPieceBytes) return;
        cuts_.push_back(bulk_.size());
        pieceStart_ = bulk_.size();
    }
    void markBulk(Lane& lane, std::size_t frameBytes) {
        bulkAppended_ += frameBytes;
        lane.bulkEnd = bulkAppended_;
    }

    std::size_t bulkRoom_;
    ByteBuffer bulk_;
    ByteBuffer express_;
    std::vector<std::size_t> cuts_;  // where pieces of the bulk line end
    std::size_t pieceStart_ = 0;
    std::uint64_t bulkAppended_ = 0;  // bytes ever added to the bulk line
    std::uint64_t bulkWritten_ = 0;   // of those, bytes the writer has written
};

}  // namespace tarnwick::wire
