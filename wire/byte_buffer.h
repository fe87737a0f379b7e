#pragma once
// A growable byte buffer that frames are built into in place, back to back. Unlike a vector it never zero-fills
// what it is about to overwrite, and once grown it allocates nothing per frame, so many frames can leave in one
// write (one TLS record for many small frames instead of a record each).

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

namespace tarnwick::wire {

class ByteBuffer {
public:
    const std::uint8_t* data() const { return bytes_.get(); }
    std::uint8_t* data() { return bytes_.get(); }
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

    // Room for `extra` bytes after the current end, for writing in place; commit() then adds what was written.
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
    void commit(std::size_t written) { size_ += written; }

private:
    std::unique_ptr<std::uint8_t[]> bytes_;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

}  // namespace tarnwick::wire
