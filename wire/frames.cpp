/*
 * Builds each tunnel frame as its own exactly sized byte vector and decodes one frame from the
 * front of a byte range. Encoders write the type byte and big-endian id at offsets 0 to 4, then
 * the type's fields at fixed offsets, clipping any text first. decodeFrame reads a field only once
 * its bytes are there and otherwise answers NeedMore, so the caller can retry with more bytes; a
 * decoded frame points into the caller's bytes.
 */
#include "wire/frames.h"

#include <algorithm>
#include <cstring>

namespace tarnwick::wire {

namespace {

// Cuts a text to kMaxFrameText bytes, the most a one-byte length can state: a 300-byte host keeps
// its first 255 bytes, while a shorter one is unchanged.
std::string_view clipped(std::string_view text) { return text.substr(0, std::min(text.size(), kMaxFrameText)); }

}  // namespace

std::vector<std::uint8_t> headerFrame(FrameType type, std::uint32_t id) {
    std::vector<std::uint8_t> out(kHeaderSize);
    out[0] = type;
    putU32(out.data() + 1, id);
    return out;
}

std::vector<std::uint8_t> dataFrame(std::uint32_t id, const std::uint8_t* payload, std::size_t size) {
    std::vector<std::uint8_t> out(kDataHeaderSize + size);
    out[0] = kData;
    putU32(out.data() + 1, id);
    // The payload length takes two bytes at offsets 5 and 6, so the payload starts at
    // kDataHeaderSize, 7.
    putU16(out.data() + 5, static_cast<std::uint16_t>(size));
    if (size) std::memcpy(out.data() + kDataHeaderSize, payload, size);
    return out;
}

std::vector<std::uint8_t> forwardFrame(std::uint32_t id, std::uint32_t targetPort, std::string_view host) {
    host = clipped(host);
    // Header, target port (4) and host length (1) precede the host: a 9-byte host gives 5 + 5 + 9
    // = 19 bytes.
    std::vector<std::uint8_t> out(kHeaderSize + 5 + host.size());
    out[0] = kForward;
    putU32(out.data() + 1, id);
    putU32(out.data() + 5, targetPort);
    out[9] = static_cast<std::uint8_t>(host.size());
    std::memcpy(out.data() + 10, host.data(), host.size());
    return out;
}

std::vector<std::uint8_t> forwardWithProtocolFrame(std::uint32_t id, ForwardProtocol protocol, std::uint32_t publicPort,
                                                   std::uint32_t targetPort, std::string_view host) {
    host = clipped(host);
    // Protocol (1), public port (4), target port (4) and host length (1) follow the header, so the
    // host starts at offset 15.
    std::vector<std::uint8_t> out(kHeaderSize + 10 + host.size());
    out[0] = kForwardWithProtocol;
    putU32(out.data() + 1, id);
    out[5] = protocol;
    putU32(out.data() + 6, publicPort);
    putU32(out.data() + 10, targetPort);
    out[14] = static_cast<std::uint8_t>(host.size());
    std::memcpy(out.data() + 15, host.data(), host.size());
    return out;
}

std::vector<std::uint8_t> errorFrame(std::uint32_t id, std::string_view message) {
    message = clipped(message);
    std::vector<std::uint8_t> out(kHeaderSize + 1 + message.size());
    out[0] = kError;
    putU32(out.data() + 1, id);
    out[5] = static_cast<std::uint8_t>(message.size());
    std::memcpy(out.data() + 6, message.data(), message.size());
    return out;
}

std::vector<std::uint8_t> ackFrame(std::string_view protocol, std::uint32_t publicPort) {
    protocol = clipped(protocol);
    std::vector<std::uint8_t> out(kHeaderSize + 1 + protocol.size() + 4);
    out[0] = kAck;
    // An ack belongs to no connection, so its id is 0; a 3-byte protocol puts the public port at 6
    // + 3 = 9 and makes the frame 13 bytes.
    putU32(out.data() + 1, 0);
    out[5] = static_cast<std::uint8_t>(protocol.size());
    std::memcpy(out.data() + 6, protocol.data(), protocol.size());
    putU32(out.data() + 6 + protocol.size(), publicPort);
    return out;
}

Decoded decodeFrame(const std::uint8_t* p, std::size_t available, std::size_t maxPayload) {
    Decoded result;
    if (available < kHeaderSize) return result;
    Frame& frame = result.frame;
    frame.type = p[0];
    frame.id = getU32(p + 1);
    auto text = [&](std::size_t at, std::size_t length) {
        return std::string_view(reinterpret_cast<const char*>(p + at), length);
    };
    std::size_t size = kHeaderSize;
    switch (frame.type) {
        case kForward:
            // The fixed part must be present before its length byte p[9] is read; then the whole
            // frame is checked, e.g. p[9] = 9 needs 19 bytes.
            if (available < kHeaderSize + 5) return result;
            size = kHeaderSize + 5 + p[9];
            if (available < size) return result;
            frame.port = getU32(p + 5);
            frame.text = text(10, p[9]);
            break;
        case kForwardWithProtocol:
            if (available < kHeaderSize + 10) return result;
            size = kHeaderSize + 10 + p[14];
            if (available < size) return result;
            frame.protocol = p[5];
            frame.publicPort = getU32(p + 6);
            frame.port = getU32(p + 10);
            frame.text = text(15, p[14]);
            break;
        case kData:
            // The length is checked against available first, so Oversized comes only once the
            // whole frame is buffered; frame.size then lets the reader skip it, and payload stays
            // null.
            if (available < kDataHeaderSize) return result;
            frame.payloadSize = getU16(p + 5);
            size = kDataHeaderSize + frame.payloadSize;
            if (available < size) return result;
            if (frame.payloadSize > maxPayload) {
                frame.size = size;
                result.status = DecodeStatus::Oversized;
                return result;
            }
            frame.payload = p + kDataHeaderSize;
            break;
        case kError:
            if (available < kHeaderSize + 1) return result;
            size = kHeaderSize + 1 + p[5];
            if (available < size) return result;
            frame.text = text(6, p[5]);
            break;
        case kAck:
            if (available < kHeaderSize + 1) return result;
            size = kHeaderSize + 1 + p[5] + 4;
            if (available < size) return result;
            frame.text = text(6, p[5]);
            // The public port follows the protocol text, so its offset depends on p[5].
            frame.port = getU32(p + 6 + p[5]);
            break;
        default:
            break;  // close, heartbeats and unknown types are a bare header
    }
    // Types without fields, known or not, keep size at kHeaderSize and consume five bytes.
    frame.size = size;
    result.status = DecodeStatus::Complete;
    return result;
}

}  // namespace tarnwick::wire
