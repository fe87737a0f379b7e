// Automatic reconnection: after the selected game stopped while the tunnel was up, wait (up to five minutes) for it
// to come back and run quick connect again, so the friends' address returns without a click.

#include "app/app.h"
#include "core/log.h"

namespace tarnwick {

namespace {

// Returns the whole seconds left until deadline, clamped at zero so a passed deadline gives 0
// rather than a negative count; duration_cast truncates, so 2.7 s left gives 2.
int remainingSeconds(std::chrono::steady_clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::seconds>(deadline - std::chrono::steady_clock::now()).count();
    return static_cast<int>(std::max<std::int64_t>(0, left));
}

}  // namespace

void App::startAutoReconnect() {
    // Holding reconnectMu_ through the whole start means CancelAutoReconnect, which takes the same
    // mutex, sees either no run or a fully started one.
    std::lock_guard serial(reconnectMu_);
    int expected = 0;
    {
        std::shared_lock lock(mu_);
        // The number of additional ports from the last connection is read before disconnecting;
        // the monitor later waits for the game to show that many again.
        expected = lastAdditionalPortCount_;
    }
    (void)DisconnectFromProxy();
    const auto& timing = env_.connectionTiming;
    // The deadline is fixed once here and copied into the monitor, so later changes to the timing
    // do not move it.
    auto deadline = std::chrono::steady_clock::now() + timing.reconnectDeadline;
    int total = static_cast<int>(std::chrono::duration_cast<std::chrono::seconds>(timing.reconnectDeadline).count());
    autoReconnect_.start([this, deadline, expected](std::stop_token stop) { monitorForReconnect(stop, deadline, expected); });
    emit("reconnect:started", Json{{"timeout", total}});
    logf("[APP] Запущен режим автоматического переподключения (таймаут: {}s, ранее доп. портов: {})", total, expected);
}

// Polls lastGameStatus_ until the game is up with a detected port, optionally waits for its
// additional ports, then runs quick connect; it ends on success, timeout, too many failures or a
// stop, and a true result from sleepOrStop ends it at once.
void App::monitorForReconnect(std::stop_token stop, std::chrono::steady_clock::time_point deadline, int expected) {
    const auto& timing = env_.connectionTiming;
    int total = static_cast<int>(std::chrono::duration_cast<std::chrono::seconds>(timing.reconnectDeadline).count());
    logf("[APP] Начат мониторинг для автоматического переподключения");
    int attempt = 0;
    auto currentStatus = [this] {
        std::shared_lock lock(mu_);
        return lastGameStatus_;
    };
    while (true) {
        // Sleeps until the next check or the deadline, whichever is sooner, so the timeout fires
        // on time; with a 2 s check and 1 s left it sleeps 1 s.
        auto wake = std::min(std::chrono::steady_clock::now() + timing.reconnectCheck, deadline);
        if (sleepOrStop(stop, wake - std::chrono::steady_clock::now())) return;
        if (std::chrono::steady_clock::now() >= deadline) {
            logf("[APP] Таймаут переподключения - сервер не найден");
            emit("reconnect:timeout", Json());
            return;
        }
        auto status = currentStatus();
        // While there is no running game with a port, the attempt count resets, so only failures
        // in a row against a running game count toward the limit.
        if (!status || !status->IsRunning || status->DetectedPort < 1) {
            attempt = 0;
            if (int left = remainingSeconds(deadline); left > 0) {
                emit("reconnect:tick", Json{{"remaining", left}, {"total", total}});
            }
            continue;
        }
        int found = static_cast<int>(status->AdditionalPorts.size());
        // The port wait applies only when the earlier connection had additional ports and fewer
        // are seen now: with expected 2 and found 0 it polls until 2 show up or
        // additionalPortsWait passes. Otherwise the monitor pauses for reconnectSettle before
        // connecting.
        if (expected > 0 && found < expected) {
            logf("[APP] ⏳ Основной порт {} открыт! Ожидаем подъем остальных портов ({}/{} доп. портов)... Макс. время "
                 "ожидания: {} сек.",
                 status->DetectedPort, found, expected,
                 std::chrono::duration_cast<std::chrono::seconds>(timing.additionalPortsWait).count());
            auto waitUntil = std::chrono::steady_clock::now() + timing.additionalPortsWait;
            while (found < expected && std::chrono::steady_clock::now() < waitUntil) {
                if (sleepOrStop(stop, timing.additionalPortsPoll)) return;
                status = currentStatus();
                // A status that vanished during the wait counts as zero ports.
                found = status ? static_cast<int>(status->AdditionalPorts.size()) : 0;
                logf("[APP] Ожидание дополнительных портов: осталось {} сек.", remainingSeconds(waitUntil));
            }
            if (found >= expected) {
                logf("[APP] ✅ Все дополнительные порты ({}) успешно обнаружены! Выполняем автоподключение.", expected);
            } else {
                logf("[APP] ⚠️ Истекло время ожидания дополнительных портов ({} сек). Подключаемся с имеющимися портами ({} доп. "
                     "портов)",
                     std::chrono::duration_cast<std::chrono::seconds>(timing.additionalPortsWait).count(), found);
            }
        } else if (sleepOrStop(stop, timing.reconnectSettle)) {
            return;
        }
        ++attempt;
        // status can be empty after the port wait, so 0 is logged as the port.
        logf("[APP] Minecraft обнаружен на порту {} (доп. портов: {}), выполняем переподключение (попытка {})",
             status ? status->DetectedPort : 0, found, attempt);
        auto result = quickConnectMinecraftWithOptions("random", false, true);
        // A stop requested while the connect ran takes priority over its result.
        if (stop.stop_requested()) {
            // Cancelled while connecting: what was just connected goes again.
            if (result) (void)DisconnectFromProxy();
            return;
        }
        if (result) {
            logf("[APP] Переподключение успешно");
            emit("reconnect:success", Json());
            return;
        }
        logf("[APP] Ошибка переподключения (попытка {}/{}): {}", attempt, timing.reconnectAttempts, result.errorText());
        emit("reconnect:error", Json{{"error", result.errorText()}, {"attempt", attempt}, {"maxAttempts", timing.reconnectAttempts}});
        // With a limit of 3, the third failure in a row ends the monitor, without a timeout event.
        if (attempt >= timing.reconnectAttempts) {
            logf("[APP] Превышен лимит ошибок переподключения ({}), прекращаем попытки", attempt);
            return;
        }
        if (sleepOrStop(stop, timing.reconnectRetryPause)) return;
    }
}

// Always returns success; the cancelled event goes out only when stop() reports that a run was
// active.
Status App::CancelAutoReconnect() {
    logf("[APP] CancelAutoReconnect called");
    std::lock_guard serial(reconnectMu_);
    if (autoReconnect_.stop()) {
        logf("[APP] Отмена автоматического переподключения");
        emit("reconnect:cancelled", Json());
    } else {
        logf("[APP] Нет активного процесса переподключения");
    }
    return {};
}

Result<UpdateSettings> App::GetConnectionSettings() {
    auto settings = storage_->LoadUpdateSettings();
    // Errors are only logged here and are still returned to the caller.
    if (!settings) logf("[APP] GetConnectionSettings failed: {}", settings.errorText());
    return settings;
}

Status App::SaveConnectionSettings(const UpdateSettings& settings) {
    logf("[APP] SaveConnectionSettings called: autoReconnect={}", settings.AutoReconnectEnabled);
    if (auto saved = storage_->SaveUpdateSettings(settings); !saved) {
        logf("[APP] SaveConnectionSettings failed: {}", saved.errorText());
        return saved;
    }
    logf("[APP] SaveConnectionSettings successful");
    return {};
}

}  // namespace tarnwick
