/*
 * Implements Shell for tests. Window calls are logged as short names, while emitted events,
 * file-chooser requests and clipboard texts are kept in lists. The chooser and the clipboard
 * answer with values the test sets beforehand. Each override takes the mutex, so calls from
 * several threads are recorded one at a time, and calls() and eventsNamed copy their results while
 * holding it.
 */
#pragma once
// A Shell that records window calls and events instead of showing anything.

#include "platform/shell.h"

#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace tarnwick::testing {

class RecordingShell final : public Shell {
public:
    // The startup hook runs at once on the calling thread and success is returned, with no event
    // loop.
    Status run(const WindowOptions&, ShellHooks hooks) override {
        if (hooks.startup) hooks.startup();
        return {};
    }
    void emitEvent(std::string_view name, const Json& payload) override {
        std::lock_guard lock(mu_);
        events.emplace_back(std::string(name), payload);
    }
    void showWindow() override { record("show"); }
    void hideWindow() override { record("hide"); }
    void maximiseWindow() override { record("maximise"); }
    void setAlwaysOnTop(bool onTop) override { record(onTop ? "on-top" : "not-on-top"); }
    void quit() override { record("quit"); }
    Result<std::string> chooseFile(const OpenFileOptions& options) override {
        std::lock_guard lock(mu_);
        chooserRequests.push_back(options);
        // Answers the value the test set, which starts as an empty string.
        return chosenFile;
    }

    Status setClipboardText(const std::string& text) override {
        std::lock_guard lock(mu_);
        // A failing answer is returned as it is, and the text is not recorded.
        if (!clipboardAnswer) return clipboardAnswer;
        clipboard.push_back(text);
        return {};
    }

    std::vector<std::string> calls() const {
        std::lock_guard lock(mu_);
        return calls_;
    }
    std::vector<std::pair<std::string, Json>> eventsNamed(std::string_view name) const {
        std::lock_guard lock(mu_);
        std::vector<std::pair<std::string, Json>> out;
        for (const auto& e : events) {
            if (e.first == name) out.push_back(e);
        }
        return out;
    }

    // Tests set chosenFile and clipboardAnswer before the code under test asks for them.
    std::vector<std::pair<std::string, Json>> events;
    // What the file chooser answers, and what it was asked.
    Result<std::string> chosenFile = std::string();
    std::vector<OpenFileOptions> chooserRequests;
    // What the clipboard answers, and the texts put on it.
    Status clipboardAnswer;
    std::vector<std::string> clipboard;

private:
    void record(std::string call) {
        std::lock_guard lock(mu_);
        calls_.push_back(std::move(call));
    }
    mutable std::mutex mu_;
    std::vector<std::string> calls_;
};

}  // namespace tarnwick::testing
