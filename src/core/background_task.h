#pragma once
// One cancellable background task at a time (a monitor, a retry series). Starting a new one asks the old one to
// stop without waiting for it, so that callers holding their own locks never wait on a task that needs them; old
// tasks are joined later, at the latest when the owner goes. A task learns that it was replaced or stopped from
// its stop token.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

namespace tarnwick {

class BackgroundTask {
public:
    using Work = std::function<void(std::stop_token)>;

    BackgroundTask() = default;
    ~BackgroundTask();
    BackgroundTask(const BackgroundTask&) = delete;
    BackgroundTask& operator=(const BackgroundTask&) = delete;

    // Stops a running task (without waiting) and starts `work`.
    void start(Work work);
    // Starts `work` only when no task runs; false when one does.
    bool startIfIdle(Work work);
    // Asks the running task to stop; true when one was running.
    bool stop();
    bool running() const;

private:
    void startLocked(Work work);
    void retireLocked();

    mutable std::mutex mu_;
    std::jthread current_;
    std::shared_ptr<std::atomic<bool>> currentRunning_;
    struct Retired {
        std::jthread thread;
        std::shared_ptr<std::atomic<bool>> running;
    };
    std::vector<Retired> retired_;
};

// Sleeps for `duration` unless a stop is requested first; true when it was stopped.
bool sleepOrStop(std::stop_token stop, std::chrono::steady_clock::duration duration);

}  // namespace tarnwick
