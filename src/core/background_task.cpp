/*
 * Runs each piece of work on its own jthread and tracks it with a shared running flag, which the
 * thread clears when the work returns. Starting or stopping asks the current thread to stop and
 * moves it to a retired list, so no call waits for work to finish. Retired threads are joined once
 * their flag is false, or when the owner is destroyed.
 */
#include "core/background_task.h"

#include "core/thread_entry.h"

#include <system_error>

namespace tarnwick {

BackgroundTask::~BackgroundTask() {
    std::vector<Retired> all;
    {
        std::lock_guard lock(mu_);
        retireLocked();
        all = std::move(retired_);
    }
    // A thread cannot join itself, so when the owner is destroyed from inside one of its own
    // tasks, that thread is detached and keeps running on the state it captured.
    for (auto& task : all) {
        if (task.thread.joinable() && task.thread.get_id() == std::this_thread::get_id()) task.thread.detach();
    }
    all.clear();  // joins
}

void BackgroundTask::retireLocked() {
    if (current_.joinable()) {
        current_.request_stop();
        retired_.push_back({std::move(current_), currentRunning_});
    }
    currentRunning_.reset();
    // Join the ones whose work has returned; that join does not wait.
    std::erase_if(retired_, [](const Retired& task) { return !*task.running; });
}

Status BackgroundTask::startLocked(Work work) {
    retireLocked();
    auto running = std::make_shared<std::atomic<bool>>(true);
    try {
        // The thread captures copies of the failure record, the name and the flag, never this, so
        // it can finish after the owner is gone.
        current_ = std::jthread([work = std::move(work), running, failure = failure_, name = name_](std::stop_token stop) {
            auto ran = runCaught(name, [&] { work(stop); });
            if (!ran) {
                std::lock_guard lock(failure->mu);
                failure->error = ran.error();
            }
            *running = false;
        });
    } catch (const std::system_error& e) {
        return reportEscapedException("start " + name_, e.what());
    }
    currentRunning_ = running;
    return {};
}

Status BackgroundTask::start(Work work) {
    std::lock_guard lock(mu_);
    return startLocked(std::move(work));
}

bool BackgroundTask::startIfIdle(Work work) {
    std::lock_guard lock(mu_);
    if (currentRunning_ && *currentRunning_) return false;
    return startLocked(std::move(work)).ok();
}

bool BackgroundTask::stop() {
    std::lock_guard lock(mu_);
    bool wasRunning = currentRunning_ && *currentRunning_;
    retireLocked();
    return wasRunning;
}

bool BackgroundTask::running() const {
    std::lock_guard lock(mu_);
    return currentRunning_ && *currentRunning_;
}

std::optional<Error> BackgroundTask::lastFailure() const {
    std::lock_guard lock(failure_->mu);
    return failure_->error;
}

bool sleepOrStop(std::stop_token stop, std::chrono::steady_clock::duration duration) {
    std::mutex mu;
    std::condition_variable_any wake;
    std::unique_lock lock(mu);
    // The predicate is always false, so the wait ends only by timeout or by a stop request; the
    // final check tells the two apart.
    return wake.wait_for(lock, stop, duration, [] { return false; }) || stop.stop_requested();
}

}  // namespace tarnwick
