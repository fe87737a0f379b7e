#include "wire/outbox.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace tarnwick::wire {
namespace {

struct Frame {
    std::uint8_t type;
    std::uint32_t id;
    std::size_t payload;
    bool operator==(const Frame&) const = default;
};

// The frames of a written line, and the offsets where each starts.
std::vector<Frame> framesOf(const ByteBuffer& line, std::set<std::size_t>* starts = nullptr) {
    std::vector<Frame> frames;
    for (std::size_t at = 0; at < line.size();) {
        if (starts) starts->insert(at);
        const std::uint8_t* p = line.data() + at;
        std::size_t payload = p[0] == kData ? getU16(p + 5) : 0;
        frames.push_back({p[0], getU32(p + 1), payload});
        at += (p[0] == kData ? kDataHeaderSize : kHeaderSize) + payload;
    }
    return frames;
}

void addData(Outbox& outbox, Outbox::Lane& lane, std::uint32_t id, std::size_t size) {
    std::vector<std::uint8_t> payload(size, static_cast<std::uint8_t>(id));
    outbox.appendData(lane, id, payload.data(), payload.size());
}

TEST(Outbox, SmallFramesOfQuietConnectionsGoAheadOfBulk) {
    Outbox outbox(256 * 1024);
    Outbox::Lane download, game;
    addData(outbox, download, 1, 30000);
    addData(outbox, game, 2, 64);
    outbox.appendTunnelControl(kClientHeartbeat);

    ByteBuffer express, bulk;
    std::vector<std::size_t> cuts;
    ASSERT_TRUE(outbox.hasExpress());
    outbox.takeExpress(express);
    EXPECT_EQ(framesOf(express), (std::vector<Frame>{{kData, 2, 64}, {kClientHeartbeat, 0, 0}}));
    outbox.takeBulk(bulk, cuts);
    EXPECT_EQ(framesOf(bulk), (std::vector<Frame>{{kData, 1, 30000}}));
    EXPECT_TRUE(outbox.empty());
}

TEST(Outbox, AConnectionsFramesNeverOvertakeEachOther) {
    Outbox outbox(256 * 1024);
    Outbox::Lane lane;
    addData(outbox, lane, 7, 20000);              // bulk
    addData(outbox, lane, 7, 10);                 // behind it, although small
    outbox.appendControl(lane, kClose, 7);        // and the close behind both
    // A new connection that gets the same id from the relay starts behind all of it.
    Outbox::Lane reused = outbox.newLane();
    addData(outbox, reused, 7, 10);
    EXPECT_FALSE(outbox.hasExpress());

    ByteBuffer bulk;
    std::vector<std::size_t> cuts;
    outbox.takeBulk(bulk, cuts);
    EXPECT_EQ(framesOf(bulk), (std::vector<Frame>{{kData, 7, 20000}, {kData, 7, 10}, {kClose, 7, 0}, {kData, 7, 10}}));

    // Taken but not written yet: still behind.
    addData(outbox, lane, 7, 10);
    EXPECT_FALSE(outbox.hasExpress());
    ByteBuffer second;
    outbox.takeBulk(second, cuts);
    outbox.bulkWritten(bulk.size());
    addData(outbox, lane, 7, 10);
    EXPECT_FALSE(outbox.hasExpress());
    outbox.bulkWritten(second.size());
    outbox.takeBulk(second, cuts);
    outbox.bulkWritten(second.size());
    // Once everything it queued is written, the connection may use the express line again.
    addData(outbox, lane, 7, 10);
    EXPECT_TRUE(outbox.hasExpress());
}

TEST(Outbox, TheExpressLineStaysShortAndBulkFillsTheRoom) {
    Outbox outbox(64 * 1024);
    Outbox::Lane chatty;
    while (!outbox.hasBulk()) addData(outbox, chatty, 3, 1000);
    ByteBuffer express;
    outbox.takeExpress(express);
    EXPECT_GE(express.size(), Outbox::kExpressRoom);
    EXPECT_LT(express.size(), Outbox::kExpressRoom + 1100);
    // Readers pause on the bulk line only, and taking it makes room again.
    EXPECT_FALSE(outbox.full());
    Outbox::Lane download;
    while (!outbox.full()) addData(outbox, download, 4, 32000);
    ByteBuffer bulk;
    std::vector<std::size_t> cuts;
    outbox.takeBulk(bulk, cuts);
    EXPECT_GE(bulk.size(), 64u * 1024);
    EXPECT_FALSE(outbox.full());
}

TEST(Outbox, BulkPiecesEndBetweenFrames) {
    Outbox outbox(1 << 20);
    Outbox::Lane lane;
    std::string line = "tcp:1:127.0.0.1:2\n";
    outbox.appendRaw(line.data(), line.size());
    for (std::size_t size : {30000u, 30000u, 30000u, 5000u, 32000u, 32000u, 32000u, 100u}) addData(outbox, lane, 9, size);

    ByteBuffer bulk;
    std::vector<std::size_t> cuts;
    outbox.takeBulk(bulk, cuts);
    ASSERT_GE(cuts.size(), 2u);
    EXPECT_EQ(cuts.back(), bulk.size());
    // Skip the configuration line, then every cut must fall where a frame starts.
    ByteBuffer frames;
    frames.append(bulk.data() + line.size(), bulk.size() - line.size());
    std::set<std::size_t> starts;
    framesOf(frames, &starts);
    std::size_t previous = 0;
    for (std::size_t i = 0; i + 1 < cuts.size(); ++i) {
        EXPECT_TRUE(starts.count(cuts[i] - line.size())) << cuts[i];
        EXPECT_GE(cuts[i] - previous, Outbox::kPieceBytes);
        previous = cuts[i];
    }
}

}  // namespace
}  // namespace tarnwick::wire
