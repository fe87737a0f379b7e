#pragma once
// Automatic reconnection: after the selected game stopped while the tunnel was up, wait (up to five minutes) for
// it to come back and run quick connect again, so the friends' address returns without a click. Separate from
// re-establishing a tunnel that dropped by itself, which keeps the relay and token.

#include "connection/connection_timing.h"
#include "core/background_task.h"
#include "core/events.h"
#include "core/result.h"
#include "gamedetect/game_selection.h"

#include <functional>
#include <mutex>

namespace tarnwick {

// What the series acts on.
struct ReconnectSteps {
    std::function<void()> disconnect;
    // Quick connect of the selected game on the best relay.
    std::function<Status()> quickConnect;
    // The selected game's last status and how many additional ports it had when it last ran with some.
    std::function<GameSelection()> games;
};

class ReconnectSeries {
public:
    ReconnectSeries(ReconnectSteps steps, EventSink& events, ConnectionTiming timing)
        : steps_(std::move(steps)), events_(events), timing_(timing) {}

    // Disconnects and starts a new series, ending one that runs.
    void start();
    // Ends a running series ("reconnect:cancelled"); succeeds with nothing running too.
    Status cancel();

private:
    void run(std::stop_token stop, std::chrono::steady_clock::time_point deadline, int expected);

    ReconnectSteps steps_;
    EventSink& events_;
    ConnectionTiming timing_;
    std::mutex serial_;  // one series is started or cancelled at a time
    BackgroundTask task_{"reconnection series"};
};

}  // namespace tarnwick
