/*
 * Copies one regular file through a 1 MiB heap buffer, reporting each written chunk and flushing
 * the target to disk before its descriptor is closed. FileDescriptor closes whatever is still open
 * on every early return, while release lets the success path see close's own error. The source's
 * type is tested with fstat on the opened descriptor, so the test applies to the very file being
 * read.
 */
#include "gameservers/shared/file_copy.h"

#include "core/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace tarnwick {

namespace fs = std::filesystem;

namespace {

struct FileDescriptor {
    int fd = -1;
    ~FileDescriptor() {
        // Early returns close silently; the success path uses release instead.
        if (fd >= 0) ::close(fd);
    }
    // The close's own error, which for a written file can be the first sign of a failed write.
    int release() {
        int result = ::close(fd);
        fd = -1;
        return result;
    }
};

Error fileError(const char* what, const fs::path& path) {
    return errorf("{} {}: {}", what, path.string(), std::strerror(errno));
}

}  // namespace

Status copyMinecraftFile(const fs::path& source, const fs::path& target, fs::perms mode,
                         const std::function<void(std::int64_t)>& onChunk) {
    if (target.has_parent_path()) {
        if (auto made = fileio::createDirectories(target.parent_path(), fs::perms(0755)); !made) return made;
    }
    // Non-blocking, so that a FIFO in the source's place cannot hang the copy.
    FileDescriptor in{::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
    if (in.fd < 0) return fileError("open", source);
    struct stat info {};
    if (::fstat(in.fd, &info) != 0) return fileError("stat", source);
    // Directories, FIFOs and devices are refused here, after opening, so the checked descriptor is
    // the one that is read.
    if (!S_ISREG(info.st_mode)) return errorf("open {}: not a regular file", source.string());

    FileDescriptor out{::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC,
                              static_cast<mode_t>(mode & fs::perms::mask))};
    if (out.fd < 0) return fileError("create", target);

    // On the heap, since 1 MiB would be large for a thread's stack.
    auto buffer = std::make_unique<char[]>(kFileCopyChunk);
    while (true) {
        ssize_t got = ::read(in.fd, buffer.get(), kFileCopyChunk);
        // A read interrupted before any data arrives is retried.
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return fileError("read", source);
        if (got == 0) break;
        ssize_t put = ::write(out.fd, buffer.get(), static_cast<std::size_t>(got));
        while (put < 0 && errno == EINTR) put = ::write(out.fd, buffer.get(), static_cast<std::size_t>(got));
        if (put < 0) return fileError("write", target);
        // A partial write is reported as an error, not continued.
        if (put != got) return errorf("write {}: short write", target.string());
        // Reports the bytes written; a 2.5 MiB file typically reports 1048576, 1048576 and 524288.
        if (onChunk) onChunk(got);
    }
    // The data is flushed before close, so success is returned only for data that reached the
    // disk.
    if (::fsync(out.fd) != 0) return fileError("sync", target);
    if (out.release() != 0) return fileError("close", target);
    return {};
}

}  // namespace tarnwick
