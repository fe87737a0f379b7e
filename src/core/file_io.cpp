/*
 * Provides whole-file reads with a size limit, whole-file writes, moving aside of unreadable files
 * and directory creation with an exact mode. A read checks the path with stat, opens it
 * non-blocking and checks again with fstat. It enforces the limit both before reading and while
 * reading. Both writers first call writeTemporary, which creates, fills and fsyncs a file beside
 * the target. writeFileAtomic then renames it and writeNewFile links it, and each syncs the folder
 * afterwards.
 */
#include "core/file_io.h"

#include "core/log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <chrono>
#include <cstring>
#include <ctime>
#include <system_error>

namespace tarnwick::fileio {

namespace fs = std::filesystem;

namespace {
Error errnoError(std::string_view what, const fs::path& path, int err) {
    return errorf("{} {}: {}", what, path.string(), std::strerror(err));
}

std::string sizeText(std::size_t bytes) {
    // Examples: 1048576 gives "1 MB", 2048 gives "2 KB" and 1500 gives "1500 bytes"; only exact
    // multiples get a unit.
    if (bytes >= (std::size_t{1} << 20) && bytes % (std::size_t{1} << 20) == 0) return fmt::format("{} MB", bytes >> 20);
    if (bytes >= 1024 && bytes % 1024 == 0) return fmt::format("{} KB", bytes >> 10);
    return fmt::format("{} bytes", bytes);
}

}  // namespace

Result<std::optional<std::string>> readFileIfExists(const fs::path& path, std::size_t maxBytes) {
    // A look before opening keeps even a non-blocking open away from devices; fstat below closes the race.
    struct stat seen {};
    if (::stat(path.c_str(), &seen) != 0) {
        // A missing file is the empty result rather than an error; any other stat failure is an
        // error.
        if (errno == ENOENT) return std::optional<std::string>{};
        return errnoError("open", path, errno);
    }
    if (!S_ISREG(seen.st_mode)) return errorf("open {}: not a regular file", path.string());
    // Non-blocking, so a FIFO put in its place after the look cannot hang the open.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // A file removed between stat and open still counts as missing.
        if (errno == ENOENT) return std::optional<std::string>{};
        return errnoError("open", path, errno);
    }
    // Closes the descriptor on every return path below.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat info {};
    if (::fstat(fd, &info) != 0) return errnoError("stat", path, errno);
    if (!S_ISREG(info.st_mode)) return errorf("open {}: not a regular file", path.string());
    auto tooLarge = [&] { return errorf("read {}: larger than {}", path.string(), sizeText(maxBytes)); };
    if (static_cast<std::uintmax_t>(info.st_size) > maxBytes) return tooLarge();
    std::string content;
    // st_size has passed the limit check, so the reservation is at most maxBytes.
    content.reserve(static_cast<std::size_t>(info.st_size));
    char buffer[16384];
    while (true) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errnoError("read", path, errno);
        }
        if (n == 0) break;
        // The file may grow after fstat.
        if (content.size() + static_cast<std::size_t>(n) > maxBytes) return tooLarge();
        content.append(buffer, static_cast<std::size_t>(n));
    }
    return std::optional<std::string>{std::move(content)};
}

namespace {

// The bytes in a fresh temporary file beside `path`, flushed to disk; its name, or an error.
Result<fs::path> writeTemporary(const fs::path& path, std::string_view bytes, fs::perms mode) {
    // The temporary file sits in the same folder, so the later rename or link stays on one
    // filesystem. mkstemp replaces the XXXXXX in place.
    std::string pattern = (path.parent_path() / (path.filename().string() + ".tmp-XXXXXX")).string();
    int fd = ::mkstemp(pattern.data());
    if (fd < 0) return errnoError("create temporary file for", path, errno);
    const fs::path temp = pattern;
    // Closes and removes the temporary file, then hands back the cause.
    auto fail = [&](Error cause) {
        ::close(fd);
        std::error_code ignored;
        fs::remove(temp, ignored);
        return cause;
    };
    // Sets the mode exactly, regardless of the umask or mkstemp's own mode.
    if (::fchmod(fd, static_cast<mode_t>(mode)) != 0) return fail(errnoError("chmod", temp, errno));
    std::size_t written = 0;
    // Loops over partial writes and retries after EINTR.
    while (written < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(errnoError("write", temp, errno));
        }
        written += static_cast<std::size_t>(n);
    }
    // The data reaches disk before any name points at it.
    if (::fsync(fd) != 0) return fail(errnoError("sync", temp, errno));
    ::close(fd);
    return temp;
}

// Makes a rename or link itself durable.
void syncFolder(const fs::path& path) {
    // An empty parent means the current folder; failures to open or sync the folder are ignored.
    int dir = ::open(path.parent_path().empty() ? "." : path.parent_path().c_str(), O_RDONLY | O_DIRECTORY);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

}  // namespace

std::optional<AtomicWriteError> writeFileAtomic(const fs::path& path, std::string_view bytes, fs::perms mode) {
    using Step = AtomicWriteError::Step;
    auto temp = writeTemporary(path, bytes, mode);
    if (!temp) return AtomicWriteError{Step::Write, temp.error()};
    // rename replaces the target in one step.
    if (::rename(temp->c_str(), path.c_str()) != 0) {
        Error cause = errnoError("rename", *temp, errno);
        std::error_code ignored;
        fs::remove(*temp, ignored);
        return AtomicWriteError{Step::Rename, std::move(cause)};
    }
    syncFolder(path);
    return std::nullopt;
}

Status writeNewFile(const fs::path& path, std::string_view bytes, fs::perms mode) {
    auto temp = writeTemporary(path, bytes, mode);
    if (!temp) return temp.error();
    // link, unlike rename, fails when the name is taken.
    int linked = ::link(temp->c_str(), path.c_str());
    // Saved before fs::remove, which may change errno.
    int err = errno;
    std::error_code ignored;
    // After a successful link, the data is still reachable under path, so removing the temporary
    // name loses nothing.
    fs::remove(*temp, ignored);
    if (linked != 0) {
        if (err == EEXIST) return errorf("create {}: a file is there already", path.string());
        return errnoError("create", path, err);
    }
    syncFolder(path);
    return {};
}

Result<fs::path> moveAside(const fs::path& path) {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    // The stamp is local time in the form year, month and day, then hour, minute and second.
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    fs::path target = path;
    target += std::string(".unreadable-") + stamp;
    // When that name is taken, for example twice in one second, the suffixes -1, -2 and so on are
    // tried.
    for (int n = 1; fs::exists(target); ++n) {
        target = path;
        target += std::string(".unreadable-") + stamp + "-" + std::to_string(n);
    }
    std::error_code ec;
    fs::rename(path, target, ec);
    if (ec) return errorf("move aside {}: {}", path.string(), ec.message());
    return target;
}

Result<std::optional<fs::path>> moveAsideBeforeWrite(bool& unreadable, const fs::path& path) {
    // Does nothing when the store loaded cleanly.
    if (!unreadable) return std::optional<fs::path>{};
    std::error_code ec;
    // With no file left there is nothing to keep. An error while checking is treated the same way.
    if (!fs::exists(path, ec)) {
        unreadable = false;
        return std::optional<fs::path>{};
    }
    auto moved = moveAside(path);
    // On failure the flag stays set, so the next write tries the move again.
    if (!moved) return moved.error();
    unreadable = false;
    return std::optional<fs::path>{std::move(*moved)};
}

Status createDirectories(const fs::path& given, fs::perms mode) {
    // "a/b/" names the folder b.
    const fs::path path = given.has_filename() || !given.has_parent_path() ? given : given.parent_path();
    std::error_code ec;
    // Parents come from create_directories with the default mode. The comparison skips a root,
    // which is its own parent.
    if (path.has_parent_path() && path.parent_path() != path) {
        fs::create_directories(path.parent_path(), ec);
        if (ec) return errorf("mkdir {}: {}", path.parent_path().string(), ec.message());
    }
    if (::mkdir(path.c_str(), static_cast<mode_t>(mode)) != 0) {
        int err = errno;
        // A folder that is already there is the user's (or an earlier run's): its mode stays as it is.
        if (err == EEXIST && fs::is_directory(path, ec)) return {};
        return errnoError("mkdir", path, err);
    }
    // mkdir's mode passed through the umask; the folder we made gets exactly the mode asked for.
    if (::chmod(path.c_str(), static_cast<mode_t>(mode)) != 0) return errnoError("chmod", path, errno);
    return {};
}

}  // namespace tarnwick::fileio
