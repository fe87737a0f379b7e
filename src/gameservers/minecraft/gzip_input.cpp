#include "gameservers/minecraft/gzip_input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace tarnwick {

namespace {
Error unexpectedEnd() { return makeError("unexpected EOF"); }
}  // namespace

GzipInput::~GzipInput() {
    if (inflating_) inflateEnd(&stream_);
    if (fd_ >= 0) ::close(fd_);
}

Status GzipInput::open(const std::filesystem::path& path) {
    // Non-blocking, so that a FIFO in the file's place cannot hang the open; only a regular file is read.
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd_ < 0) return errorf("open {}: {}", path.string(), std::strerror(errno));
    struct stat info {};
    if (::fstat(fd_, &info) != 0) return errorf("stat {}: {}", path.string(), std::strerror(errno));
    if (!S_ISREG(info.st_mode)) return errorf("open {}: not a regular file", path.string());

    // The header is checked here, as zlib would only report it at the first read.
    while (stream_.avail_in < 10 && !fileEnded_) {
        if (auto status = readFile(); !status) return wrapError("open level.dat gzip", status.error());
    }
    if (stream_.avail_in < 10) return wrapError("open level.dat gzip", unexpectedEnd());
    if (stream_.next_in[0] != 0x1f || stream_.next_in[1] != 0x8b || stream_.next_in[2] != 8) {
        return makeError("open level.dat gzip: invalid header");
    }
    // 16 + window bits: gzip only, no raw or zlib streams.
    if (inflateInit2(&stream_, 16 + MAX_WBITS) != Z_OK) return makeError("open level.dat gzip: out of memory");
    inflating_ = true;
    return {};
}

// Appends what the file has next to the unread input.
Status GzipInput::readFile() {
    if (stream_.avail_in > 0 && stream_.next_in != input_.data()) {
        std::memmove(input_.data(), stream_.next_in, stream_.avail_in);
    }
    stream_.next_in = input_.data();
    while (true) {
        ssize_t n = ::read(fd_, input_.data() + stream_.avail_in, input_.size() - stream_.avail_in);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errorf("read: {}", std::strerror(errno));
        if (n == 0) fileEnded_ = true;
        stream_.avail_in += static_cast<uInt>(n);
        return {};
    }
}

Status GzipInput::refill() {
    outputAt_ = outputEnd_ = 0;
    while (outputEnd_ == 0) {
        if (streamEnded_) return unexpectedEnd();
        if (stream_.avail_in == 0 && !fileEnded_) {
            if (auto status = readFile(); !status) return status;
        }
        // Inflated even without new input: zlib may hold output from input it has already taken.
        stream_.next_out = output_.data();
        stream_.avail_out = static_cast<uInt>(output_.size());
        int result = inflate(&stream_, Z_NO_FLUSH);
        outputEnd_ = output_.size() - stream_.avail_out;
        if (result == Z_STREAM_END) {
            // Concatenated gzip members form one stream; the next one, if any, starts here.
            if (stream_.avail_in == 0 && !fileEnded_) {
                if (auto status = readFile(); !status) return status;
            }
            if (stream_.avail_in == 0) {
                streamEnded_ = true;
            } else {
                inflateReset(&stream_);
            }
        } else if (result == Z_BUF_ERROR) {
            // No progress is possible without more input, and the file has no more.
            if (stream_.avail_in == 0 && fileEnded_) return unexpectedEnd();
        } else if (result != Z_OK) {
            return errorf("gzip: {}", stream_.msg ? stream_.msg : "invalid data");
        }
    }
    return {};
}

Status GzipInput::read(void* into, std::size_t size) {
    auto* out = static_cast<unsigned char*>(into);
    while (size > 0) {
        if (outputAt_ == outputEnd_) {
            if (auto status = refill(); !status) return status;
        }
        std::size_t n = std::min(size, outputEnd_ - outputAt_);
        std::memcpy(out, output_.data() + outputAt_, n);
        outputAt_ += n;
        out += n;
        size -= n;
    }
    return {};
}

Status GzipInput::skip(std::uint64_t size) {
    while (size > 0) {
        if (outputAt_ == outputEnd_) {
            if (auto status = refill(); !status) return status;
        }
        std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(size, outputEnd_ - outputAt_));
        outputAt_ += n;
        size -= n;
    }
    return {};
}

}  // namespace tarnwick
