#include "core/file_io.h"

#include "core/log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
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
}  // namespace

Result<std::optional<std::string>> readFileIfExists(const fs::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return std::optional<std::string>{};
        return errnoError("open", path, errno);
    }
    std::string content;
    char buffer[16384];
    while (true) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            int err = errno;
            ::close(fd);
            return errnoError("read", path, err);
        }
        if (n == 0) break;
        content.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return std::optional<std::string>{std::move(content)};
}

std::optional<AtomicWriteError> writeFileAtomic(const fs::path& path, std::string_view bytes, fs::perms mode) {
    using Step = AtomicWriteError::Step;
    std::string pattern = (path.parent_path() / (path.filename().string() + ".tmp-XXXXXX")).string();
    int fd = ::mkstemp(pattern.data());
    if (fd < 0) return AtomicWriteError{Step::Write, errnoError("create temporary file for", path, errno)};
    const fs::path temp = pattern;
    auto fail = [&](Step step, Error cause) {
        ::close(fd);
        std::error_code ignored;
        fs::remove(temp, ignored);
        return AtomicWriteError{step, std::move(cause)};
    };
    if (::fchmod(fd, static_cast<mode_t>(mode)) != 0) return fail(Step::Write, errnoError("chmod", temp, errno));
    std::size_t written = 0;
    while (written < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(Step::Write, errnoError("write", temp, errno));
        }
        written += static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0) return fail(Step::Write, errnoError("sync", temp, errno));
    if (::rename(temp.c_str(), path.c_str()) != 0) return fail(Step::Rename, errnoError("rename", temp, errno));
    ::close(fd);
    // Make the rename itself durable.
    int dir = ::open(path.parent_path().empty() ? "." : path.parent_path().c_str(), O_RDONLY | O_DIRECTORY);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return std::nullopt;
}

Result<fs::path> moveAside(const fs::path& path) {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    fs::path target = path;
    target += std::string(".unreadable-") + stamp;
    for (int n = 1; fs::exists(target); ++n) {
        target = path;
        target += std::string(".unreadable-") + stamp + "-" + std::to_string(n);
    }
    std::error_code ec;
    fs::rename(path, target, ec);
    if (ec) return errorf("move aside {}: {}", path.string(), ec.message());
    return target;
}

Status createPrivateDirectory(const fs::path& path, fs::perms mode) {
    std::error_code ec;
    fs::create_directories(path, ec);
    if (ec) return errorf("mkdir {}: {}", path.string(), ec.message());
    fs::permissions(path, mode, fs::perm_options::replace, ec);
    if (ec) return errorf("chmod {}: {}", path.string(), ec.message());
    return {};
}

}  // namespace tarnwick::fileio
