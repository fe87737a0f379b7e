#pragma once
// The tray's service: it keeps what the rest of the client last reported, redraws the menu on its own event task
// and turns clicks into the application's callbacks. It knows nothing of the application besides the callbacks.
//
// State setters may be called from any thread and never wait: each puts a refresh request into a queue of ten
// and drops it when the queue is full, and every redraw reads the newest state, so a burst of changes costs at
// most ten redraws. Each callback runs on a task of its own, so a slow quick connect never blocks the menu; the
// service waits for those tasks when it goes.

#include "platform/tray_indicator.h"
#include "tray/tray_presenter.h"
#include "tray/tray_state.h"
#include "tray/tray_texts.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

namespace tarnwick::tray {

struct TrayCallbacks {
    std::function<void()> OnDisconnect;
    std::function<void()> OnQuickConnect;
    std::function<void(const std::string& address)> OnCopyAddress;
    std::function<void()> OnOpenWindow;
    std::function<void()> OnQuit;
    // The application's translation in the current language. Asked once per drawing, so that a drawing reads the
    // language setting once and a changed language shows at the next one.
    std::function<Localizer()> Localize;
};

class TrayService final : public TrayIndicator {
public:
    static constexpr int kQueueCapacity = 10;

    explicit TrayService(TrayCallbacks callbacks);
    // Ends the event task and waits for callbacks still running.
    ~TrayService() override;
    TrayService(const TrayService&) = delete;
    TrayService& operator=(const TrayService&) = delete;

    void SetConnectionState(bool connected, const std::string& address) override;
    void SetPingText(const std::string& text) override;
    void SetGameStatus(bool running, const std::string& name, int port) override;
    void Refresh() override;

    // The tray facility is ready: draws the first menu on `presenter` and starts the event task. Once only.
    void start(std::shared_ptr<TrayPresenter> presenter);
    // The tray facility exits: ends the event task (it does not wait for running callbacks).
    void stop();
    // Ends the event task and waits for callbacks still running; later clicks do nothing. The owner of what the
    // callbacks call into calls it before that goes.
    void shutdown();
    // A menu entry was activated; handled on the event task. From any thread.
    void click(TrayClick which);

    State state() const;

private:
    void requestRefresh();
    void eventLoop(std::stop_token stop);
    void handleClick(TrayClick which);
    void redraw();
    Localizer localizer() const;
    void runCallback(std::function<void()> work);

    TrayCallbacks callbacks_;

    mutable std::shared_mutex stateMu_;
    State state_;

    // Refresh requests and clicks waiting for the event task.
    std::mutex queueMu_;
    std::condition_variable_any queueWake_;
    int pendingRefreshes_ = 0;
    std::deque<TrayClick> clicks_;

    // The event task, the presenter it draws on and the callback tasks it started.
    std::mutex taskMu_;
    std::shared_ptr<TrayPresenter> presenter_;
    bool started_ = false;
    bool stopped_ = false;
    std::jthread eventTask_;
    struct CallbackTask {
        std::jthread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::vector<CallbackTask> callbackTasks_;
};

}  // namespace tarnwick::tray
