#pragma once
// The shell without a window (`--headless`): hooks run as with a window, window calls are no-ops, and the
// process lives until quit or a termination signal.

#include "platform/shell.h"

#include <condition_variable>
#include <mutex>

namespace tarnwick {

class HeadlessShell final : public Shell {
public:
    Status run(const WindowOptions& options, ShellHooks hooks) override;
    void emitEvent(std::string_view name, const Json& payload) override;
    void showWindow() override {}
    void hideWindow() override {}
    void maximiseWindow() override {}
    void setAlwaysOnTop(bool) override {}
    void quit() override;
    // Ends the loop without asking beforeClose: the process is being terminated.
    void terminate();

private:
    std::mutex mu_;
    std::condition_variable wake_;
    bool closeRequested_ = false;
    bool terminated_ = false;
};

}  // namespace tarnwick
