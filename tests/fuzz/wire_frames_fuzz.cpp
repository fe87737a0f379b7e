// The tunnel's frame decoder on any byte stream, as either end reads it: frames back to back, each within the
// bytes it came from, and every control frame the encoders make decoding back to what was put in.

#include "fuzz_check.h"
#include "wire/frames.h"

#include <algorithm>
#include <cstdint>
#include <string>

namespace wire = tarnwick::wire;

namespace {

void reencodes(const wire::Frame& frame) {
    std::vector<std::uint8_t> again;
    switch (frame.type) {
        case wire::kForward: again = wire::forwardFrame(frame.id, frame.port, frame.text); break;
        case wire::kForwardWithProtocol:
            again = wire::forwardWithProtocolFrame(frame.id, static_cast<wire::ForwardProtocol>(frame.protocol),
                                                   frame.publicPort, frame.port, frame.text);
            break;
        case wire::kError: again = wire::errorFrame(frame.id, frame.text); break;
        case wire::kAck:
            if (frame.id != 0) return;  // the encoder writes acknowledgements with id 0 only
            again = wire::ackFrame(frame.text, frame.port);
            break;
        case wire::kData: again = wire::dataFrame(frame.id, frame.payload, frame.payloadSize); break;
        default: again = wire::headerFrame(static_cast<wire::FrameType>(frame.type), frame.id); break;
    }
    auto decoded = wire::decodeFrame(again.data(), again.size());
    FUZZ_CHECK(decoded.status == wire::DecodeStatus::Complete);
    FUZZ_CHECK(decoded.frame.size == again.size() && decoded.frame.size == frame.size);
    FUZZ_CHECK(decoded.frame.type == frame.type && decoded.frame.id == frame.id && decoded.frame.port == frame.port);
    FUZZ_CHECK(decoded.frame.text == frame.text && decoded.frame.payloadSize == frame.payloadSize);
    FUZZ_CHECK(decoded.frame.protocol == frame.protocol && decoded.frame.publicPort == frame.publicPort);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    // The first two bytes choose the receive limit, so that frames at and past it are tried too.
    std::size_t maxPayload = (std::size_t{data[0]} << 8 | data[1]) % (wire::kMaxPayload + 1);
    data += 2;
    size -= 2;
    std::size_t at = 0;
    while (at < size) {
        auto decoded = wire::decodeFrame(data + at, size - at, maxPayload);
        if (decoded.status == wire::DecodeStatus::NeedMore) {
            // Whatever is missing, it is missing at the end: no prefix of a frame decodes. A data frame, even one
            // over the limit, is read whole so that it can be skipped.
            FUZZ_CHECK(size - at < std::max(wire::kDataHeaderSize + 0xFFFF, wire::kHeaderSize + 10 + 255));
            break;
        }
        if (decoded.status == wire::DecodeStatus::Oversized) {
            // Skipped whole, and the stream goes on after it.
            FUZZ_CHECK(decoded.frame.type == wire::kData && decoded.frame.payloadSize > maxPayload);
            FUZZ_CHECK(decoded.frame.size == wire::kDataHeaderSize + decoded.frame.payloadSize);
            FUZZ_CHECK(decoded.frame.size <= size - at);
            at += decoded.frame.size;
            continue;
        }
        const wire::Frame& frame = decoded.frame;
        FUZZ_CHECK(frame.size >= wire::kHeaderSize && frame.size <= size - at);
        auto inside = [&](const void* p, std::size_t n) {
            auto* bytes = static_cast<const std::uint8_t*>(p);
            return n == 0 || (bytes >= data + at && bytes + n <= data + at + frame.size);
        };
        FUZZ_CHECK(inside(frame.payload, frame.payloadSize));
        FUZZ_CHECK(inside(frame.text.data(), frame.text.size()));
        FUZZ_CHECK(frame.payloadSize <= maxPayload);
        reencodes(frame);
        at += frame.size;
    }
    return 0;
}
