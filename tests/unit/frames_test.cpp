/*
 * Round-trip tests of the wire frame encoders against decodeFrame. Each encoder's bytes, followed
 * by a stray byte, must decode to exactly the fields that went in, with a size that excludes the
 * stray byte. Every shorter prefix must report NeedMore. Data frames are accepted up to
 * kMaxUdpDatagram payload bytes. A larger one is reported Oversized but with its full size, so the
 * reader can step over it to the next frame. Text longer than kMaxFrameText comes back cut to that
 * length.
 */
#include "wire/frames.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarnwick::wire {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Byte i is i * 7 kept to 8 bits, so neighbouring bytes differ and a shifted payload would not
// compare equal.
Bytes dataOf(std::size_t size) {
    Bytes payload(size);
    for (std::size_t i = 0; i < size; ++i) payload[i] = static_cast<std::uint8_t>(i * 7);
    return payload;
}

// The expected decoded fields of one frame. protocol and publicPort default to 0 for frame types
// that do not carry them.
struct FrameCase {
    const char* name;
    Bytes encoded;
    std::uint8_t type;
    std::uint32_t id;
    std::string text;
    std::uint32_t port;
    std::size_t payloadSize;
    std::uint8_t protocol = 0;
    std::uint32_t publicPort = 0;
};

// Every encoder's frame decodes to what went in, and to "need more" at every shorter length, so a frame split
// anywhere by the stream is never read early.
TEST(Frames, EachTypeDecodesToWhatWasEncodedAndWaitsForItsLastByte) {
    Bytes payload = dataOf(1400);
    std::vector<FrameCase> cases = {
        {"forward", forwardFrame(9, 25565, "127.0.0.1"), kForward, 9, "127.0.0.1", 25565, 0},
        {"forward naming tcp", forwardWithProtocolFrame(10, kForwardTcp, 40001, 27015, "127.0.0.1"),
         kForwardWithProtocol, 10, "127.0.0.1", 27015, 0, kForwardTcp, 40001},
        {"forward naming udp", forwardWithProtocolFrame(0xfffffffe, kForwardUdp, 65535, 1, "game.lan"),
         kForwardWithProtocol, 0xfffffffe, "game.lan", 1, 0, kForwardUdp, 65535},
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
        // The size counts only this frame, so the next frame starts at this offset.
        EXPECT_EQ(decoded.frame.size, c.encoded.size());
        EXPECT_EQ(decoded.frame.type, c.type);
        EXPECT_EQ(decoded.frame.id, c.id);
        EXPECT_EQ(std::string(decoded.frame.text), c.text);
        EXPECT_EQ(decoded.frame.port, c.port);
        EXPECT_EQ(decoded.frame.payloadSize, c.payloadSize);
        EXPECT_EQ(decoded.frame.protocol, c.protocol);
        EXPECT_EQ(decoded.frame.publicPort, c.publicPort);
        if (c.type == kData && c.payloadSize) {
            EXPECT_EQ(Bytes(decoded.frame.payload, decoded.frame.payload + c.payloadSize), payload);
        }
        // Cut 0, an empty buffer, is included, as is every length up to one byte short.
        for (std::size_t cut = 0; cut < c.encoded.size(); ++cut) {
            ASSERT_EQ(decodeFrame(c.encoded.data(), cut).status, DecodeStatus::NeedMore) << "at " << cut;
        }
    }
}

// Both ends accept any datagram up to the largest IPv4 UDP payload. A data frame announcing more cannot come from
// a datagram either end reads, but its length is known: once whole it is Oversized, to be skipped, and the frame
// after it decodes.
TEST(Frames, DataUpToTheLargestDatagramIsAcceptedAndALargerFrameIsSkippable) {
    struct SizeCase {
        std::size_t payload;
        DecodeStatus whole;
    };
    for (const auto& c : {SizeCase{kMaxUdpDatagram - 1, DecodeStatus::Complete},
                          SizeCase{kMaxUdpDatagram, DecodeStatus::Complete},
                          SizeCase{kMaxUdpDatagram + 1, DecodeStatus::Oversized},
                          SizeCase{65535, DecodeStatus::Oversized}}) {
        SCOPED_TRACE(c.payload);
        Bytes payload = dataOf(c.payload);
        Bytes stream = dataFrame(1, payload.data(), payload.size());
        Bytes next = headerFrame(kClose, 1);
        stream.insert(stream.end(), next.begin(), next.end());
        // A data frame is its fixed header plus the payload bytes.
        std::size_t frameSize = kDataHeaderSize + c.payload;

        // Even an oversized frame is only judged once all of its bytes are present.
        EXPECT_EQ(decodeFrame(stream.data(), frameSize - 1).status, DecodeStatus::NeedMore);
        Decoded decoded = decodeFrame(stream.data(), stream.size());
        ASSERT_EQ(decoded.status, c.whole);
        EXPECT_EQ(decoded.frame.size, frameSize);
        EXPECT_EQ(decoded.frame.payloadSize, c.payload);
        // Decoding resumes right after the reported size and finds the close frame. This is how an
        // Oversized frame is skipped.
        Decoded after = decodeFrame(stream.data() + decoded.frame.size, stream.size() - decoded.frame.size);
        ASSERT_EQ(after.status, DecodeStatus::Complete);
        EXPECT_EQ(after.frame.type, kClose);
    }
}

TEST(Frames, TextsLongerThanAFrameCarriesAreCut) {
    std::string longHost(300, 'h');
    Bytes frame = forwardFrame(1, 80, longHost);
    Decoded decoded = decodeFrame(frame.data(), frame.size());
    ASSERT_EQ(decoded.status, DecodeStatus::Complete);
    // The 300-character host comes back as exactly kMaxFrameText characters.
    EXPECT_EQ(decoded.frame.text, std::string(kMaxFrameText, 'h'));
}

}  // namespace
}  // namespace tarnwick::wire
