/*
 * Runs the tray service around three locks. stateMu_ guards the reported State. queueMu_ guards
 * the refresh counter and the click queue that the event task waits on. taskMu_ guards the start
 * and stop flags, the presenter and the callback threads. Setters update State and bump the
 * refresh counter, and click queues a TrayClick. The event loop takes clicks before refreshes,
 * then either redraws from a fresh state snapshot or starts the matching callback on a thread of
 * its own. Nothing is drawn until start; stop ends the event task, and shutdown also joins the
 * callback threads.
 */
#include "tray/tray_service.h"

#include "core/log.h"
#include "core/text.h"
#include "core/thread_entry.h"
#include "tray/tray_view.h"

namespace tarnwick::tray {

TrayService::TrayService(TrayCallbacks callbacks) : callbacks_(std::move(callbacks)) {}

// Destruction waits for callback threads, except one running on the destroying thread itself.
TrayService::~TrayService() { shutdown(); }

void TrayService::shutdown() {
    // Stopping first sets stopped_, so runCallback starts no task after the list is taken out
    // below.
    stop();
    std::vector<CallbackTask> tasks;
    {
        std::lock_guard lock(taskMu_);
        // The threads are joined outside taskMu_, so a callback that calls stop or runs into
        // runCallback can still take the lock.
        tasks = std::move(callbackTasks_);
    }
    for (auto& task : tasks) {
        // A callback that ends the service itself cannot wait for its own task.
        if (task.thread.get_id() == std::this_thread::get_id()) task.thread.detach();
    }
    tasks.clear();  // joins
}

void TrayService::SetConnectionState(bool connected, const std::string& address) {
    {
        std::unique_lock lock(stateMu_);
        state_.IsConnected = connected;
        // The address is kept only while connected, so a disconnect clears it and a later Status
        // click copies nothing.
        state_.ServerAddress = connected ? address : std::string();
    }
    requestRefresh();
}

void TrayService::SetPingText(const std::string& text) {
    {
        std::unique_lock lock(stateMu_);
        state_.PingText = text;
    }
    requestRefresh();
}

void TrayService::SetGameStatus(bool running, const std::string& name, int port) {
    {
        std::unique_lock lock(stateMu_);
        state_.GameRunning = running;
        state_.GameName = name;
        state_.GamePort = port;
    }
    requestRefresh();
}

void TrayService::Refresh() { requestRefresh(); }

State TrayService::state() const {
    std::shared_lock lock(stateMu_);
    // Returns a copy, so redraw and handleClick work on a snapshot without holding stateMu_.
    return state_;
}

// Only a count is queued, not the state. With ten requests pending, an eleventh is dropped, but
// the pending redraws read the state when they run, which is after this write.
void TrayService::requestRefresh() {
    {
        std::lock_guard lock(queueMu_);
        if (pendingRefreshes_ >= kQueueCapacity) return;  // a queued redraw will show this state too
        ++pendingRefreshes_;
    }
    queueWake_.notify_one();
}

void TrayService::click(TrayClick which) {
    {
        std::lock_guard lock(queueMu_);
        // Clicks are kept one by one, up to the same capacity of ten. Further clicks are dropped
        // while ten wait.
        if (clicks_.size() >= static_cast<std::size_t>(kQueueCapacity)) return;
        clicks_.push_back(which);
    }
    queueWake_.notify_one();
}

void TrayService::start(std::shared_ptr<TrayPresenter> presenter) {
    std::lock_guard lock(taskMu_);
    // Later calls, calls after stop and a null presenter are all ignored.
    if (started_ || stopped_ || !presenter) return;
    started_ = true;
    presenter_ = std::move(presenter);
    // The first view needs no state; it is drawn synchronously before the event task exists.
    presenter_->apply(initialTrayView(localizer()));
    // A failure to start the thread is reported rather than thrown out of start.
    try {
        eventTask_ = std::jthread([this](std::stop_token stop) { (void)runCaught("tray events", [&] { eventLoop(stop); }); });
    } catch (const std::system_error& e) {
        (void)reportEscapedException("start tray events", e.what());
    }
    logf("[Tray] System tray initialized");
}

void TrayService::stop() {
    std::jthread task;
    {
        std::lock_guard lock(taskMu_);
        // Runs once. A stop before start only marks the service stopped, so a later start is
        // ignored.
        if (stopped_) return;
        stopped_ = true;
        if (!started_) return;
        logf("[Tray] System tray exiting");
        // The thread is joined outside taskMu_ because the event task's handleClick takes taskMu_
        // in runCallback; joining under the lock could wait on it forever.
        task = std::move(eventTask_);
    }
    // request_stop wakes the stop-token wait in eventLoop.
    task.request_stop();
    if (task.joinable()) task.join();
}

void TrayService::eventLoop(std::stop_token stop) {
    while (true) {
        std::optional<TrayClick> clicked;
        {
            std::unique_lock lock(queueMu_);
            // This returns false only when a stop is requested with nothing pending. After a stop
            // it keeps returning true while work is queued, so queued clicks and refreshes are
            // handled first.
            if (!queueWake_.wait(lock, stop, [this] { return !clicks_.empty() || pendingRefreshes_ > 0; })) break;
            // Clicks go first, so a click is not held behind up to ten redraws.
            if (!clicks_.empty()) {
                clicked = clicks_.front();
                clicks_.pop_front();
            } else {
                --pendingRefreshes_;
            }
        }
        if (clicked) handleClick(*clicked);
        else redraw();
    }
    logf("[Tray] Event handler stopped");
}

// Without a Localize callback, an empty Localizer is used and trayText falls back to the built-in
// texts.
Localizer TrayService::localizer() const { return callbacks_.Localize ? callbacks_.Localize() : Localizer(); }

void TrayService::redraw() { presenter_->apply(renderTray(state(), localizer())); }

void TrayService::handleClick(TrayClick which) {
    switch (which) {
        case TrayClick::Quit:
            logf("[Tray] Quit clicked");
            runCallback(callbacks_.OnQuit);
            break;
        case TrayClick::OpenWindow:
            logf("[Tray] Open window clicked");
            runCallback(callbacks_.OnOpenWindow);
            break;
        case TrayClick::Status: {
            // The address is read when the click is handled, not when it happened. If a disconnect
            // was reported in between, it is empty and nothing is copied.
            std::string address = state().ServerAddress;
            logf("[Tray] Status clicked, address={}", text::quote(address));
            if (!address.empty() && callbacks_.OnCopyAddress) {
                // The address is captured by value, so the callback thread never reads state_.
                runCallback([copy = callbacks_.OnCopyAddress, address] { copy(address); });
            }
            break;
        }
        case TrayClick::Disconnect:
            logf("[Tray] Disconnect clicked");
            runCallback(callbacks_.OnDisconnect);
            break;
        case TrayClick::QuickConnect:
            logf("[Tray] Quick connect clicked");
            runCallback(callbacks_.OnQuickConnect);
            break;
    }
}

void TrayService::runCallback(std::function<void()> work) {
    // An unset callback starts no thread.
    if (!work) return;
    std::lock_guard lock(taskMu_);
    // After stop, no task starts, so the list that shutdown took out cannot grow afterwards.
    if (stopped_) return;
    // Tasks that have returned are joined here without waiting.
    std::erase_if(callbackTasks_, [](const CallbackTask& task) { return task.done->load(); });
    // The flag is shared by the thread and its list entry and is set after the work returns.
    // erase_if therefore only joins threads that are already finishing.
    auto done = std::make_shared<std::atomic<bool>>(false);
    try {
        callbackTasks_.push_back({std::jthread([work = std::move(work), done] {
                                      (void)runCaught("tray action", work);
                                      *done = true;
                                  }),
                                  done});
    } catch (const std::system_error& e) {
        (void)reportEscapedException("start tray action", e.what());
    }
}

}  // namespace tarnwick::tray
