#include "core/background_task.h"

namespace tarnwick {

BackgroundTask::~BackgroundTask() {
    std::vector<Retired> all;
    {
        std::lock_guard lock(mu_);
        retireLocked();
        all = std::move(retired_);
    }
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

void BackgroundTask::startLocked(Work work) {
    retireLocked();
    auto running = std::make_shared<std::atomic<bool>>(true);
    currentRunning_ = running;
    current_ = std::jthread([work = std::move(work), running](std::stop_token stop) {
        work(stop);
        *running = false;
    });
}

void BackgroundTask::start(Work work) {
    std::lock_guard lock(mu_);
    startLocked(std::move(work));
}

bool BackgroundTask::startIfIdle(Work work) {
    std::lock_guard lock(mu_);
    if (currentRunning_ && *currentRunning_) return false;
    startLocked(std::move(work));
    return true;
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

bool sleepOrStop(std::stop_token stop, std::chrono::steady_clock::duration duration) {
    std::mutex mu;
    std::condition_variable_any wake;
    std::unique_lock lock(mu);
    return wake.wait_for(lock, stop, duration, [] { return false; }) || stop.stop_requested();
}

}  // namespace tarnwick
