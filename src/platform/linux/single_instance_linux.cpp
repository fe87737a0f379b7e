/*
 * Keeps one running instance per user. acquire prepares the private runtime folder and takes a
 * non-blocking exclusive flock on the lock file. On success it binds a Unix socket whose commands
 * an InstanceListener passes to handle. A start that finds the lock held connects to that socket
 * and checks that the peer runs as the same user. It then sends "show", or uses connectToRunning
 * to get a connection for its own commands and their replies. The socket's device and inode,
 * recorded at bind, let Close remove only the socket this instance made. Close removes that socket
 * and unlinks the lock file before it releases the lock. The handlers are set and read under
 * handlersMu_.
 */
#include "platform/linux/single_instance.h"

#include "core/log.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <cerrno>
#include <cstring>
#include <thread>

namespace fs = std::filesystem;

namespace tarnwick {

namespace {

Error errnoError(std::string_view what, int error) { return errorf("{}: {}", what, std::strerror(error)); }

// The runtime folder must be a real folder (not a link) of this user that nobody else can enter: the socket's
// and the lock's safety rests on it, and with no XDG_RUNTIME_DIR it lives in the shared temporary folder.
Status preparePrivateFolder(const fs::path& folder) {
    std::error_code ec;
    // Only the parent is made with default modes. The folder itself is made below with 0700, so it
    // is never created with wider access.
    fs::create_directories(folder.parent_path(), ec);
    if (ec) return errorf("mkdir {}: {}", folder.parent_path().string(), ec.message());
    // EEXIST is accepted, and the checks below decide whether an existing folder is usable.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return errnoError("mkdir " + folder.string(), errno);
    // O_NOFOLLOW makes the open fail when the path is a symbolic link. The later checks run on the
    // opened folder, not on the path.
    UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!dir.valid()) return errnoError("open " + folder.string(), errno);
    struct stat info {};
    if (::fstat(dir.get(), &info) != 0) return errnoError("stat " + folder.string(), errno);
    if (info.st_uid != ::geteuid()) return errorf("{} belongs to another user", folder.string());
    // Any mode other than 0700 is reset to 0700; the owner check before it limits this to the
    // user's own folder.
    if ((info.st_mode & 07777) != 0700 && ::fchmod(dir.get(), 0700) != 0) {
        return errnoError("chmod " + folder.string(), errno);
    }
    return {};
}

Result<sockaddr_un> unixAddress(const fs::path& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string& text = path.native();
    // sun_path must hold the path plus its NUL, so a path exactly sizeof(sun_path) bytes long is
    // rejected.
    if (text.size() >= sizeof(address.sun_path)) return errorf("socket path is too long: {}", text);
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    return address;
}

bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

}  // namespace

SingleInstance::SingleInstance(SingleInstanceOptions options) : options_(std::move(options)) {}

SingleInstance::~SingleInstance() { Close(); }

void SingleInstance::setShowHandler(std::function<void()> show) {
    std::lock_guard lock(handlersMu_);
    show_ = std::move(show);
}

void SingleInstance::setCommandHandler(const std::string& command, InstanceCommandHandler handler) {
    std::lock_guard lock(handlersMu_);
    commandHandlers_[command] = std::move(handler);
}

Result<SingleInstance::LockState> SingleInstance::takeLock() {
    // Close() unlinks the lock file while holding it; a start that opened the old file just before then would
    // lock an unlinked file, so the lock counts only when the path still names the locked file.
    for (int attempt = 0; attempt < 5; ++attempt) {
        // O_NOFOLLOW refuses a link at the lock path; a missing file is created with mode 0600.
        UniqueFd fd(::open(getLockFilePath().c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!fd.valid()) return errnoError("open lock file", errno);
        if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
            // With LOCK_NB a lock held by another process returns at once instead of waiting.
            if (errno == EWOULDBLOCK) return LockState::HeldByOther;
            return errnoError("lock", errno);
        }
        struct stat locked {}, named {};
        if (::fstat(fd.get(), &locked) == 0 && ::stat(getLockFilePath().c_str(), &named) == 0 &&
            sameFile(locked, named)) {
            // lock_ keeps the lock for as long as its descriptor stays open. Otherwise fd closes
            // at the end of the loop body, and the next attempt opens the path anew.
            lock_ = std::move(fd);
            return LockState::Owned;
        }
    }
    // After five failed attempts in a row, acquiring gives up.
    return makeError("lock file keeps being replaced");
}

bool SingleInstance::TryAcquire() { return acquire(true); }

bool SingleInstance::TryAcquireWithoutShowing() { return acquire(false); }

bool SingleInstance::acquire(bool showExisting) {
    // A second call on an instance that already holds the lock succeeds without doing anything
    // again.
    if (lock_.valid()) return true;
    if (auto prepared = preparePrivateFolder(options_.runtimeDir); !prepared) {
        logf("[SINGLE_INSTANCE] Failed to create lock directory: {}", prepared.errorText());
        return false;
    }
    auto state = takeLock();
    if (!state) {
        logf("[SINGLE_INSTANCE] Failed to take lock file: {}", state.errorText());
        return false;
    }
    if (*state == LockState::HeldByOther) {
        // Whether the show request arrived is only logged, and this start still returns false.
        if (showExisting) checkExistingInstance();
        logf("[SINGLE_INSTANCE] Another instance is already running");
        return false;
    }
    if (auto started = startListener(); !started) {
        logf("[SINGLE_INSTANCE] Failed to create listener: {}", started.errorText());
        ::unlink(getLockFilePath().c_str());
        lock_.reset();
        return false;
    }
    logf("[SINGLE_INSTANCE] Single instance acquired successfully (socket: {})", socketPath().string());
    return true;
}

Status SingleInstance::startListener() {
    auto address = unixAddress(socketPath());
    if (!address) return address.error();
    // Holding the lock means no other instance runs: a socket file left here belongs to one that ended.
    struct stat existing {};
    // lstat judges a link at the path by itself. Anything that is not a socket stops the start
    // instead of being removed.
    if (::lstat(socketPath().c_str(), &existing) == 0) {
        if (!S_ISSOCK(existing.st_mode)) return errorf("{} exists and is not a socket", socketPath().string());
        if (::unlink(socketPath().c_str()) != 0) return errnoError("remove stale socket", errno);
        logf("[SINGLE_INSTANCE] Removed the socket of an instance that ended");
    }
    UniqueFd listening(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!listening.valid()) return errnoError("socket", errno);
    if (::bind(listening.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof(sockaddr_un)) != 0) {
        return errnoError("bind", errno);
    }
    struct stat bound {};
    // The bound file's identity is kept so that Close removes the path only while it still names
    // this socket.
    if (::stat(socketPath().c_str(), &bound) != 0) return errnoError("stat socket", errno);
    socketDevice_ = bound.st_dev;
    socketInode_ = bound.st_ino;
    // Up to 8 connections may wait to be accepted.
    if (::listen(listening.get(), 8) != 0) return errnoError("listen", errno);
    auto listener = InstanceListener::start(std::move(listening), options_.allowedUid, options_.readTimeout,
                                            [this](const InstanceCommand& command, InstanceReply& reply) {
                                                handle(command, reply);
                                            });
    if (!listener) return listener.error();
    listener_ = std::move(*listener);
    return {};
}

void SingleInstance::handle(const InstanceCommand& command, InstanceReply& reply) {
    std::function<void()> show;
    InstanceCommandHandler handler;
    {
        std::lock_guard lock(handlersMu_);
        // The handlers are copied under the mutex so they run unlocked. A setter called meanwhile
        // then cannot change the handler in use.
        show = show_;
        if (auto found = commandHandlers_.find(command.command); found != commandHandlers_.end()) {
            handler = found->second;
        }
    }
    // "show" is served only by the show handler, so a command handler registered under "show" is
    // never called.
    if (command.command != "show") {
        if (!handler) {
            logf("[SINGLE_INSTANCE] Unknown command: {}", command.command);
            return;
        }
        handler(command, reply);
        return;
    }
    // A "show" that arrives before setShowHandler is dropped, and the reply is left untouched.
    if (!show) {
        logf("[SINGLE_INSTANCE] Window is not ready yet; 'show' ignored");
        return;
    }
    show();
    logf("[SINGLE_INSTANCE] Window shown successfully");
}

Result<UniqueFd> SingleInstance::connectToInstance() {
    auto address = unixAddress(socketPath());
    if (!address) return address.error();
    // The running instance may hold the lock a moment before its socket listens; retry within a short bound.
    auto deadline = std::chrono::steady_clock::now() + options_.connectWait;
    while (true) {
        // Each attempt uses a fresh socket.
        UniqueFd connection(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        if (!connection.valid()) return errnoError("socket", errno);
        if (::connect(connection.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof(sockaddr_un)) == 0) {
            ucred peer{};
            socklen_t size = sizeof(peer);
            if (::getsockopt(connection.get(), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 ||
                peer.uid != ::geteuid()) {
                return makeError("the socket belongs to another user");
            }
            return connection;
        }
        // errno is saved at once so the final error names the connect failure, not a later call.
        int error = errno;
        // The loop stops when one more wait would pass the deadline. With the default 2000 ms and
        // 50 ms, that allows about 40 attempts.
        if (std::chrono::steady_clock::now() + options_.connectRetry > deadline) return errnoError("connect", error);
        std::this_thread::sleep_for(options_.connectRetry);
    }
}

bool SingleInstance::checkExistingInstance() {
    auto connection = connectToInstance();
    if (!connection) {
        logf("[SINGLE_INSTANCE] Failed to connect to existing instance: {}", connection.errorText());
        return false;
    }
    std::string line = encodeInstanceCommand(InstanceCommand{"show", ""});
    // A two-second send timeout keeps a running instance that does not read from stalling this
    // start.
    timeval sendTimeout{2, 0};
    ::setsockopt(connection->get(), SOL_SOCKET, SO_SNDTIMEO, &sendTimeout, sizeof(sendTimeout));
    // MSG_NOSIGNAL turns a closed peer into an error instead of SIGPIPE. A partial send counts as
    // failure.
    if (::send(connection->get(), line.data(), line.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(line.size())) {
        logf("[SINGLE_INSTANCE] Failed to send command: {}", std::strerror(errno));
        return false;
    }
    logf("[SINGLE_INSTANCE] Sent 'show' command to existing instance");
    return true;
}

namespace {

// A command's connection as its sender sees it: the command goes out within a bound, the reply is read for as
// long as the running instance sends it, and shutdown() from another thread ends a read that waits.
class SocketInstanceConnection final : public InstanceConnection {
public:
    explicit SocketInstanceConnection(UniqueFd connection) : connection_(std::move(connection)) {}

    Status send(const InstanceCommand& command) override {
        std::string line = encodeInstanceCommand(command);
        // The length is checked before sending, so an oversized command never reaches the peer.
        if (line.size() > kMaxInstanceCommandBytes) {
            return errorf("the command is longer than {} bytes", kMaxInstanceCommandBytes);
        }
        timeval sendTimeout{2, 0};
        ::setsockopt(connection_.get(), SOL_SOCKET, SO_SNDTIMEO, &sendTimeout, sizeof(sendTimeout));
        if (::send(connection_.get(), line.data(), line.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(line.size())) {
            return errnoError("send the command", errno);
        }
        return {};
    }

    Result<std::optional<std::string>> readLine() override {
        while (true) {
            // Lines already buffered are returned first, because one recv may bring several lines
            // or only part of one.
            if (auto end = buffered_.find('\n'); end != std::string::npos) {
                std::string line = buffered_.substr(0, end);
                buffered_.erase(0, end + 1);
                return std::optional<std::string>(std::move(line));
            }
            // A reply line is one record or one console line: far below this.
            if (buffered_.size() > kMaxReplyLine) return makeError("the running client sent an over-long line");
            char chunk[4096];
            ssize_t got = ::recv(connection_.get(), chunk, sizeof(chunk), 0);
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) return errnoError("read the reply", errno);
            // End of stream gives an empty optional. Bytes left after the last newline are not
            // returned.
            if (got == 0) return std::optional<std::string>();
            buffered_.append(chunk, static_cast<std::size_t>(got));
        }
    }

    // Shutting down both directions ends a recv that is waiting in readLine on another thread.
    void shutdown() override { ::shutdown(connection_.get(), SHUT_RDWR); }

private:
    static constexpr std::size_t kMaxReplyLine = 16 * 1024 * 1024;
    UniqueFd connection_;
    std::string buffered_;
};

}  // namespace

Result<std::unique_ptr<InstanceConnection>> SingleInstance::connectToRunning() {
    auto connection = connectToInstance();
    if (!connection) return errorf("cannot reach the running client: {}", connection.errorText());
    return std::unique_ptr<InstanceConnection>(std::make_unique<SocketInstanceConnection>(std::move(*connection)));
}

void SingleInstance::Close() {
    // Without the lock there is nothing to clean up, so repeated calls and the destructor after a
    // failed start do nothing.
    if (!lock_.valid()) return;
    if (listener_) {
        listener_->stop();
        listener_.reset();
    }
    struct stat current {};
    // Device and inode are compared so that a socket made at the same path by a later instance
    // stays.
    if (::lstat(socketPath().c_str(), &current) == 0 && current.st_dev == socketDevice_ &&
        current.st_ino == socketInode_) {
        ::unlink(socketPath().c_str());
    }
    // Unlinked while still locked, so no start can take a lock on a file that is about to vanish (see takeLock).
    struct stat locked {}, named {};
    // By now the path may name a newer lock file; only the file this descriptor holds is removed.
    if (::fstat(lock_.get(), &locked) == 0 && ::stat(getLockFilePath().c_str(), &named) == 0 &&
        sameFile(locked, named)) {
        ::unlink(getLockFilePath().c_str());
    }
    // Closing the descriptor releases the flock.
    lock_.reset();
    logf("[SINGLE_INSTANCE] Single instance closed");
}

}  // namespace tarnwick
