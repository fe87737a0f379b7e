#pragma once
// One cancellable background task at a time (a monitor, a retry series). Starting a new one asks the old one to
// stop without waiting for it, so that callers holding their own locks never wait on a task that needs them; old
// tasks are joined later, at the latest when the owner goes. A task learns that it was replaced or stopped from
// its stop token. An exception from a task ends that task only: it is logged and kept as the task's failure.

#include "core/result.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

namespace tarnwick {

class BackgroundTask {
public:
    using Work = std::function<void(std::stop_token)>;

    // `name` says in the log which task failed.
    explicit BackgroundTask(std::string name = "background task") : name_(std::move(name)) {}
    ~BackgroundTask();
    BackgroundTask(const BackgroundTask&) = delete;
    BackgroundTask& operator=(const BackgroundTask&) = delete;

    // Stops a running task (without waiting) and starts `work`; an error when no thread could be started.
    Status start(Work work);
    // Starts `work` only when no task runs; false when one does or no thread could be started.
    bool startIfIdle(Work work);
    // Asks the running task to stop; true when one was running.
    bool stop();
    bool running() const;
    // What ended the latest task that failed by an exception.
    std::optional<Error> lastFailure() const;

private:
    Status startLocked(Work work);
    void retireLocked();

    const std::string name_;
    mutable std::mutex mu_;
    // Shared with the threads, which may outlive this object when it is destroyed on one of them.
    struct Failure {
        std::mutex mu;
        std::optional<Error> error;
    };
    std::shared_ptr<Failure> failure_ = std::make_shared<Failure>();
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
