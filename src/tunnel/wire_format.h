#pragma once
// The relay tunnel's wire format, shared by the client and the relay: after the text phase (token line, "OK",
// client information line, port configuration line) both directions carry frames of a 1-byte type and a 4-byte
// big-endian connection id, followed by the type's fields.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace tarnwick::wire {

enum FrameType : std::uint8_t {
    kForward = 1,          // relay -> client: target port (4), host length (1), host
    kData = 2,             // both: payload length (2), payload
    kClose = 3,            // both: nothing
    kError = 4,            // relay -> client: message length (1), message; id 0 refuses the configuration
    kAck = 5,              // relay -> client: protocol length (1), protocol, public port (4)
    kClientHeartbeat = 6,  // client -> relay, id 0
    kRelayHeartbeat = 7,   // relay -> client, id 0
};

inline constexpr std::size_t kHeaderSize = 5;
inline constexpr std::size_t kDataHeaderSize = 7;
inline constexpr std::size_t kReceiveBufferSize = 65507;
// The largest data payload the relay may send: the receive buffer less the data frame's header.
inline constexpr std::size_t kMaxRelayPayload = kReceiveBufferSize - kDataHeaderSize;
inline constexpr std::size_t kMaxTcpReadPerFrame = 32768;
inline constexpr std::size_t kMaxUdpDatagram = 65507;
inline constexpr std::size_t kMaxAuthAnswer = 1024;

inline constexpr const char* kProtocolVersion = "2";
inline constexpr const char* kCapabilities = "tunnel_heartbeat_v1";

inline void putU32(std::uint8_t* out, std::uint32_t value) {
    out[0] = static_cast<std::uint8_t>(value >> 24);
    out[1] = static_cast<std::uint8_t>(value >> 16);
    out[2] = static_cast<std::uint8_t>(value >> 8);
    out[3] = static_cast<std::uint8_t>(value);
}
inline void putU16(std::uint8_t* out, std::uint16_t value) {
    out[0] = static_cast<std::uint8_t>(value >> 8);
    out[1] = static_cast<std::uint8_t>(value);
}
inline std::uint32_t getU32(const std::uint8_t* in) {
    return (std::uint32_t{in[0]} << 24) | (std::uint32_t{in[1]} << 16) | (std::uint32_t{in[2]} << 8) | in[3];
}
inline std::uint16_t getU16(const std::uint8_t* in) { return static_cast<std::uint16_t>((in[0] << 8) | in[1]); }

// A frame of the type and id, with room for `extra` bytes of fields after the header.
inline std::vector<std::uint8_t> frame(FrameType type, std::uint32_t id, std::size_t extra = 0) {
    std::vector<std::uint8_t> out(kHeaderSize + extra);
    out[0] = type;
    putU32(out.data() + 1, id);
    return out;
}

inline std::vector<std::uint8_t> dataFrame(std::uint32_t id, const std::uint8_t* payload, std::size_t size) {
    std::vector<std::uint8_t> out = frame(kData, id, 2 + size);
    putU16(out.data() + 5, static_cast<std::uint16_t>(size));
    std::memcpy(out.data() + kDataHeaderSize, payload, size);
    return out;
}

// A growable byte buffer that frames are built into in place, back to back. Unlike a vector it never zero-fills
// what it is about to overwrite, and once grown it allocates nothing per frame, so many frames can leave in one
// write (one TLS record for many small frames instead of a record each).
class ByteBuffer {
public:
    const std::uint8_t* data() const { return bytes_.get(); }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    std::size_t capacity() const { return capacity_; }

    // Keeps the memory for the next frames.
    void clear() { size_ = 0; }
    // Gives memory back after a burst, so that a quiet connection holds none.
    void release() {
        bytes_.reset();
        size_ = capacity_ = 0;
    }
    void swap(ByteBuffer& other) noexcept {
        std::swap(bytes_, other.bytes_);
        std::swap(size_, other.size_);
        std::swap(capacity_, other.capacity_);
    }

    void append(const void* bytes, std::size_t size) {
        if (size == 0) return;
        std::memcpy(reserve(size), bytes, size);
        size_ += size;
    }
    void appendHeader(FrameType type, std::uint32_t id) {
        std::uint8_t* out = reserve(kHeaderSize);
        out[0] = type;
        putU32(out + 1, id);
        size_ += kHeaderSize;
    }
    void appendData(std::uint32_t id, const std::uint8_t* payload, std::size_t size) {
        std::memcpy(dataSpace(size), payload, size);
        finishData(id, size);
    }

    // Room for the payload of one data frame of up to `maxPayload` bytes, so that a socket can read straight into
    // the frame; finishData() then writes the header for the size actually read. Nothing is added until then.
    std::uint8_t* dataSpace(std::size_t maxPayload) { return reserve(kDataHeaderSize + maxPayload) + kDataHeaderSize; }
    void finishData(std::uint32_t id, std::size_t payloadSize) {
        std::uint8_t* out = bytes_.get() + size_;
        out[0] = kData;
        putU32(out + 1, id);
        putU16(out + 5, static_cast<std::uint16_t>(payloadSize));
        size_ += kDataHeaderSize + payloadSize;
    }

private:
    // Room for `extra` bytes after the current end; returns where they go.
    std::uint8_t* reserve(std::size_t extra) {
        if (size_ + extra > capacity_) {
            std::size_t grown = std::max({capacity_ * 2, size_ + extra, std::size_t{4096}});
            auto bigger = std::make_unique_for_overwrite<std::uint8_t[]>(grown);
            if (size_) std::memcpy(bigger.get(), bytes_.get(), size_);
            bytes_ = std::move(bigger);
            capacity_ = grown;
        }
        return bytes_.get() + size_;
    }

    std::unique_ptr<std::uint8_t[]> bytes_;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

}  // namespace tarnwick::wire
