#pragma once
// The single-instance guard on Linux: an exclusive flock on "single_instance.lock" decides which start runs (the
// kernel drops it when the process ends, however it ends), and an AF_UNIX socket beside it carries a later start's
// "show" request to the running one. Both live in the user's runtime folder, which must be a 0700 folder of this
// user; the listener also checks every peer's user id.

#include "platform/instance_guard.h"
#include "platform/linux/instance_listener.h"
#include "platform/linux/unique_fd.h"

#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace tarnwick {

struct SingleInstanceOptions {
    std::filesystem::path runtimeDir;
    uid_t allowedUid = ::getuid();  // the only user whose connections are served
    // How long a later start keeps trying to reach the running one (which may still be opening its socket).
    std::chrono::milliseconds connectWait{2000};
    std::chrono::milliseconds connectRetry{50};
    // How long the listener waits for a connected peer's command line.
    std::chrono::milliseconds readTimeout{2000};
};

class SingleInstance final : public InstanceGuard {
public:
    explicit SingleInstance(SingleInstanceOptions options);
    ~SingleInstance() override;

    bool TryAcquire() override;
    // Stops the listener and removes the socket and the lock file, each only if it is still the one this
    // instance made.
    void Close() override;
    void setShowHandler(std::function<void()> show) override;
    bool TryAcquireWithoutShowing() override;
    void setCommandHandler(const std::string& command, InstanceCommandHandler handler) override;
    Result<std::unique_ptr<InstanceConnection>> connectToRunning() override;

    std::filesystem::path getLockFilePath() const { return options_.runtimeDir / "single_instance.lock"; }
    std::filesystem::path socketPath() const { return options_.runtimeDir / "single_instance.sock"; }

private:
    enum class LockState { Owned, HeldByOther };
    Result<LockState> takeLock();
    bool acquire(bool showExisting);
    // Asks the running instance to show its window; true when the request was delivered.
    bool checkExistingInstance();
    // Connects to the running instance's socket (retrying while it may still be opening it) and checks that it
    // belongs to this user.
    Result<UniqueFd> connectToInstance();
    Status startListener();
    void handle(const InstanceCommand& command, InstanceReply& reply);

    SingleInstanceOptions options_;
    UniqueFd lock_;
    std::unique_ptr<InstanceListener> listener_;
    dev_t socketDevice_ = 0;
    ino_t socketInode_ = 0;

    std::mutex handlersMu_;
    std::function<void()> show_;
    std::map<std::string, InstanceCommandHandler> commandHandlers_;
};

}  // namespace tarnwick
