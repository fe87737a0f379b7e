#include "wire/frames.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarnwick::wire {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes dataOf(std::size_t size) {
    Bytes payload(size);
    for (std::size_t i = 0; i < size; ++i) payload[i] = static_cast<std::uint8_t>(i * 7);
    return payload;
}

struct FrameCase {
    const char* name;
    Bytes encoded;
    std::uint8_t type;
    std::uint32_t id;
    std::string text;
    std::uint32_t port;
    std::size_t payloadSize;
};

// Every encoder's frame decodes to what went in, and to "need more" at every shorter length, so a frame split
// anywhere by the stream is never read early.
TEST(Frames, EachTypeDecodesToWhatWasEncodedAndWaitsForItsLastByte) {
    Bytes payload = dataOf(1400);
    std::vector<FrameCase> cases = {
        {"forward", forwardFrame(9, 25565, "127.0.0.1"), kForward, 9, "127.0.0.1", 25565, 0},
        {"data", dataFrame(3, payload.data(), payload.size()), kData, 3, "", 0, 1400},
        {"empty data", dataFrame(3, nullptr, 0), kData, 3, "", 0, 0},
        {"close", headerFrame(kClose, 12), kClose, 12, "", 0, 0},
        {"error", errorFrame(0, "PORT_NOT_ALLOWED: tcp:1"), kError, 0, "PORT_NOT_ALLOWED: tcp:1", 0, 0},
        {"ack", ackFrame("udp", 40001), kAck, 0, "udp", 40001, 0},
        {"client heartbeat", headerFrame(kClientHeartbeat, 0), kClientHeartbeat, 0, "", 0, 0},
        {"unknown type", headerFrame(static_cast<FrameType>(9), 1), 9, 1, "", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes stream = c.encoded;
        stream.push_back(0xee);  // the next frame's first byte is not part of this one
        Decoded decoded = decodeFrame(stream.data(), stream.size());
        ASSERT_EQ(decoded.status, DecodeStatus::Complete);
        EXPECT_EQ(decoded.frame.size, c.encoded.size());
        EXPECT_EQ(decoded.frame.type, c.type);
        EXPECT_EQ(decoded.frame.id, c.id);
        EXPECT_EQ(std::string(decoded.frame.text), c.text);
        EXPECT_EQ(decoded.frame.port, c.port);
        EXPECT_EQ(decoded.frame.payloadSize, c.payloadSize);
        if (c.type == kData && c.payloadSize) {
            EXPECT_EQ(Bytes(decoded.frame.payload, decoded.frame.payload + c.payloadSize), payload);
        }
        for (std::size_t cut = 0; cut < c.encoded.size(); ++cut) {
            ASSERT_EQ(decodeFrame(c.encoded.data(), cut).status, DecodeStatus::NeedMore) << "at " << cut;
        }
    }
}

// Both ends accept any datagram a UDP socket can deliver, and no more: a larger announced payload cannot be a
// frame of the peer, and the stream cannot be resynchronised after it.
TEST(Frames, DataUpToTheLargestDatagramIsAcceptedAndBeyondIsTooLarge) {
    Bytes largest = dataOf(kMaxUdpDatagram);
    Bytes frame = dataFrame(1, largest.data(), largest.size());
    EXPECT_EQ(decodeFrame(frame.data(), frame.size()).status, DecodeStatus::Complete);

    Bytes header = {kData, 0, 0, 0, 1, 0xff, 0xff};
    Decoded tooLarge = decodeFrame(header.data(), header.size());
    EXPECT_EQ(tooLarge.status, DecodeStatus::TooLarge);
    EXPECT_EQ(tooLarge.frame.payloadSize, 65535u);
}

TEST(Frames, TextsLongerThanAFrameCarriesAreCut) {
    std::string longHost(300, 'h');
    Bytes frame = forwardFrame(1, 80, longHost);
    Decoded decoded = decodeFrame(frame.data(), frame.size());
    ASSERT_EQ(decoded.status, DecodeStatus::Complete);
    EXPECT_EQ(decoded.frame.text, std::string(kMaxFrameText, 'h'));
}

}  // namespace
}  // namespace tarnwick::wire
