#pragma once
// A gzip file read as a stream of its uncompressed bytes, through 4 KiB buffers.

#include "core/result.h"

#include <zlib.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>

namespace tarnwick {

class GzipInput {
public:
    GzipInput() = default;
    ~GzipInput();
    GzipInput(const GzipInput&) = delete;
    GzipInput& operator=(const GzipInput&) = delete;

    // Opens a regular file and checks its gzip header: "open level.dat gzip: ..." when the header is bad.
    Status open(const std::filesystem::path& path);
    // Exactly `size` bytes, or "unexpected EOF" when the stream ends first.
    Status read(void* into, std::size_t size);
    Status skip(std::uint64_t size);

private:
    // More uncompressed bytes in the output buffer; "unexpected EOF" at the end of the stream.
    Status refill();
    Status readFile();

    int fd_ = -1;
    bool inflating_ = false;
    bool fileEnded_ = false;
    bool streamEnded_ = false;
    z_stream stream_{};
    std::array<unsigned char, 4096> input_{};
    std::array<unsigned char, 4096> output_{};
    std::size_t outputAt_ = 0;
    std::size_t outputEnd_ = 0;
};

}  // namespace tarnwick
