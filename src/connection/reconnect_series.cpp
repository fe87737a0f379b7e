/*
 * Runs the automatic reconnection series on a background task. start takes a snapshot of the
 * previous additional-port count, disconnects, fixes a deadline and launches run; cancel stops the
 * task. run polls the selected game's status each check interval until the deadline. Once the game
 * runs with a detected port, it may wait for the expected additional ports, then calls quick
 * connect. Progress reaches the page as reconnect:started, tick, timeout, error, success and
 * cancelled events, and start and cancel hold one mutex while they change the task and emit.
 */
#include "connection/reconnect_series.h"

#include "connection/connection_events.h"

#include "core/log.h"

namespace tarnwick {

namespace {

// Whole seconds until the deadline, truncated and clamped at zero: 2.9 s left gives 2, and a
// passed deadline gives 0.
int remainingSeconds(std::chrono::steady_clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::seconds>(deadline - std::chrono::steady_clock::now()).count();
    return static_cast<int>(std::max<std::int64_t>(0, left));
}

// Truncates to whole seconds, so 1500 ms gives 1 and the counts shown in events and logs can be
// below the real durations.
int wholeSeconds(std::chrono::milliseconds duration) {
    return static_cast<int>(std::chrono::duration_cast<std::chrono::seconds>(duration).count());
}

}  // namespace

void ReconnectSeries::start() {
    std::lock_guard serial(serial_);
    // Read before the disconnect and handed to the task by value, so the whole series compares
    // against this one snapshot.
    int expected = steps_.games().lastAdditionalPortCount;
    steps_.disconnect();
    // Fixed here rather than inside run, so the time the thread takes to start counts against the
    // window.
    auto deadline = std::chrono::steady_clock::now() + timing_.reconnectDeadline;
    int total = wholeSeconds(timing_.reconnectDeadline);
    auto started = task_.start([this, deadline, expected](std::stop_token stop) { run(stop, deadline, expected); });
    // Nothing is emitted on failure, so the page never sees reconnect:started for a series that is
    // not running.
    if (!started) {
        logf("[APP] Reconnection series not started: {}", started.errorText());
        return;
    }
    // Emitted while serial_ is still held, so a concurrent cancel can only emit
    // reconnect:cancelled after this event.
    events_.emitEvent("reconnect:started", encodeRecord(ReconnectStarted{total}));
    logf("[APP] Запущен режим автоматического переподключения (таймаут: {}s, ранее доп. портов: {})", total, expected);
}

void ReconnectSeries::run(std::stop_token stop, std::chrono::steady_clock::time_point deadline, int expected) {
    int total = wholeSeconds(timing_.reconnectDeadline);
    logf("[APP] Начат мониторинг для автоматического переподключения");
    int attempt = 0;
    auto currentStatus = [this] { return steps_.games().lastStatus; };
    while (true) {
        // Never sleeps past the deadline: with a 5 s check interval and 3 s left, it wakes at the
        // deadline and the next check reports the timeout.
        auto wake = std::min(std::chrono::steady_clock::now() + timing_.reconnectCheck, deadline);
        // A true result means a stop was requested, which ends the series with no event from run.
        if (sleepOrStop(stop, wake - std::chrono::steady_clock::now())) return;
        if (std::chrono::steady_clock::now() >= deadline) {
            logf("[APP] Таймаут переподключения - сервер не найден");
            events_.emitEvent("reconnect:timeout", Json());
            return;
        }
        auto status = currentStatus();
        // The game is gone or has no port yet, so the attempt counter restarts and the error limit
        // only counts failures while the game stays up.
        if (!status || !status->IsRunning || status->DetectedPort < 1) {
            attempt = 0;
            // A tick is sent only while at least one whole second remains.
            if (int left = remainingSeconds(deadline); left > 0) {
                events_.emitEvent("reconnect:tick", encodeRecord(ReconnectTick{left, total}));
            }
            continue;
        }
        int found = static_cast<int>(status->AdditionalPorts.size());
        // The wait for additional ports happens only when the last session had some and too few
        // are seen; otherwise the settle pause below is used.
        if (expected > 0 && found < expected) {
            logf("[APP] ⏳ Основной порт {} открыт! Ожидаем подъем остальных портов ({}/{} доп. портов)... Макс. время "
                 "ожидания: {} сек.",
                 status->DetectedPort, found, expected, wholeSeconds(timing_.additionalPortsWait));
            // This wait has its own limit counted from now, and each poll re-reads the status; a
            // vanished status counts as zero ports.
            auto waitUntil = std::chrono::steady_clock::now() + timing_.additionalPortsWait;
            while (found < expected && std::chrono::steady_clock::now() < waitUntil) {
                if (sleepOrStop(stop, timing_.additionalPortsPoll)) return;
                status = currentStatus();
                found = status ? static_cast<int>(status->AdditionalPorts.size()) : 0;
                logf("[APP] Ожидание дополнительных портов: осталось {} сек.", remainingSeconds(waitUntil));
            }
            // The connect goes ahead either way; too few ports only changes the log line.
            if (found >= expected) {
                logf("[APP] ✅ Все дополнительные порты ({}) успешно обнаружены! Выполняем автоподключение.", expected);
            } else {
                logf("[APP] ⚠️ Истекло время ожидания дополнительных портов ({} сек). Подключаемся с имеющимися портами ({} доп. "
                     "портов)",
                     wholeSeconds(timing_.additionalPortsWait), found);
            }
        } else if (sleepOrStop(stop, timing_.reconnectSettle)) {
            return;
        }
        ++attempt;
        logf("[APP] Minecraft обнаружен на порту {} (доп. портов: {}), выполняем переподключение (попытка {})",
             status ? status->DetectedPort : 0, found, attempt);
        auto result = steps_.quickConnect();
        if (stop.stop_requested()) {
            // Cancelled while connecting: what was just connected goes again.
            if (result) steps_.disconnect();
            return;
        }
        if (result) {
            logf("[APP] Переподключение успешно");
            events_.emitEvent("reconnect:success", Json());
            return;
        }
        // Example: with reconnectAttempts 3, failures one and two emit errors and pause, and the
        // third emits its error and ends the series with no further event.
        logf("[APP] Ошибка переподключения (попытка {}/{}): {}", attempt, timing_.reconnectAttempts, result.errorText());
        events_.emitEvent("reconnect:error", encodeRecord(ReconnectError{result.errorText(), attempt,
                                                                          timing_.reconnectAttempts}));
        if (attempt >= timing_.reconnectAttempts) {
            logf("[APP] Превышен лимит ошибок переподключения ({}), прекращаем попытки", attempt);
            return;
        }
        // After this pause the loop still sleeps one more check interval before it reads the
        // status again.
        if (sleepOrStop(stop, timing_.reconnectRetryPause)) return;
    }
}

// Always returns success; when nothing runs, only the log line differs and no event is sent.
Status ReconnectSeries::cancel() {
    logf("[APP] CancelAutoReconnect called");
    std::lock_guard serial(serial_);
    // The result of stop() tells whether a task was running, which decides whether
    // reconnect:cancelled is emitted.
    if (task_.stop()) {
        logf("[APP] Отмена автоматического переподключения");
        events_.emitEvent("reconnect:cancelled", Json());
    } else {
        logf("[APP] Нет активного процесса переподключения");
    }
    return {};
}

}  // namespace tarnwick
