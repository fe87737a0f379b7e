#pragma once
// The shell without a window (`--headless`): hooks run as with a window, window calls are no-ops, events go to the
// sink it was given (the interface bridge), and the process lives until quit or a termination signal.
//
// Without a window there is no chooser. For scripted runs, TARNWICK_HEADLESS_CHOOSE_FILE and
// TARNWICK_HEADLESS_CHOOSE_FOLDER, when set, are the answers of the file and folder choosers.

#include "core/environment.h"
#include "platform/shell.h"

#include <condition_variable>
#include <mutex>

namespace tarnwick {

class HeadlessShell final : public Shell {
public:
    explicit HeadlessShell(EventSink& events, EnvLookup env = processEnvironment());

    Status run(const WindowOptions& options, ShellHooks hooks) override;
    void emitEvent(std::string_view name, const Json& payload) override;
    void showWindow() override {}
    void hideWindow() override {}
    void maximiseWindow() override {}
    void setAlwaysOnTop(bool) override {}
    void quit() override;
    Result<std::string> chooseFile(const OpenFileOptions& options) override;
    Result<std::string> chooseFolder(const std::string& title) override;
    // Ends the loop without asking beforeClose: the process is being terminated.
    void terminate();

private:
    EventSink& events_;
    EnvLookup env_;
    std::mutex mu_;
    std::condition_variable wake_;
    bool closeRequested_ = false;
    bool terminated_ = false;
};

}  // namespace tarnwick
