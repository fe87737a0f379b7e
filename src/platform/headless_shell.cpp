/*
 * A shell that has no window and blocks in run until the process should end. run calls the startup
 * hook and then waits on a condition variable. quit and terminate set their flags under the same
 * mutex and wake it. A quit can be refused by beforeClose, but terminate cannot. The shutdown hook
 * runs once the loop ends, with the lock released.
 */
#include "platform/headless_shell.h"

#include "core/log.h"

namespace tarnwick {

HeadlessShell::HeadlessShell(EventSink& events, EnvLookup env) : events_(events), env_(std::move(env)) {}

Status HeadlessShell::run(const WindowOptions& options, ShellHooks hooks) {
    logf("[SHELL] Running headless: {}", options.title);
    if (hooks.startup) hooks.startup();
    std::unique_lock lock(mu_);
    while (true) {
        // The predicate also covers a quit or terminate that arrived before the wait began.
        wake_.wait(lock, [&] { return closeRequested_ || terminated_; });
        if (terminated_) break;
        // The request is cleared before asking, so a refused close needs a fresh quit.
        closeRequested_ = false;
        // The hook runs unlocked, so it can call quit or terminate without deadlocking on mu_.
        lock.unlock();
        // Without a beforeClose hook, the close always goes ahead.
        bool keepOpen = hooks.beforeClose && hooks.beforeClose();
        lock.lock();
        if (!keepOpen) break;
    }
    lock.unlock();
    if (hooks.shutdown) hooks.shutdown();
    return {};
}

void HeadlessShell::emitEvent(std::string_view name, const Json& payload) { events_.emitEvent(name, payload); }

Result<std::string> HeadlessShell::chooseFile(const OpenFileOptions& options) {
    std::string answer = env_("TARNWICK_HEADLESS_CHOOSE_FILE");
    // An unset or empty variable falls back to the base shell's chooser.
    if (answer.empty()) return Shell::chooseFile(options);
    return answer;
}

Result<std::string> HeadlessShell::chooseFolder(const std::string& title) {
    std::string answer = env_("TARNWICK_HEADLESS_CHOOSE_FOLDER");
    if (answer.empty()) return Shell::chooseFolder(title);
    return answer;
}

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
