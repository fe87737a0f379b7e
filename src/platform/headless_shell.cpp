#include "platform/headless_shell.h"

#include "core/log.h"

namespace tarnwick {

Status HeadlessShell::run(const WindowOptions& options, ShellHooks hooks) {
    logf("[SHELL] Running headless: {}", options.title);
    if (hooks.startup) hooks.startup();
    std::unique_lock lock(mu_);
    while (true) {
        wake_.wait(lock, [&] { return closeRequested_ || terminated_; });
        if (terminated_) break;
        closeRequested_ = false;
        lock.unlock();
        bool keepOpen = hooks.beforeClose && hooks.beforeClose();
        lock.lock();
        if (!keepOpen) break;
    }
    lock.unlock();
    if (hooks.shutdown) hooks.shutdown();
    return {};
}

void HeadlessShell::emitEvent(std::string_view, const Json&) {}

void HeadlessShell::quit() {
    std::lock_guard lock(mu_);
    closeRequested_ = true;
    wake_.notify_all();
}

void HeadlessShell::terminate() {
    std::lock_guard lock(mu_);
    terminated_ = true;
    wake_.notify_all();
}

}  // namespace tarnwick
