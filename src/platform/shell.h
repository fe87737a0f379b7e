#pragma once
// The desktop shell: the window with the embedded interface, its hooks and window calls. The GTK window and the
// headless shell both implement it, so App never knows which one runs.

#include "core/events.h"
#include "core/result.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tarnwick {

struct WindowOptions {
    std::string title;
    int width = 0;
    int height = 0;
    struct Colour {
        std::uint8_t r = 0, g = 0, b = 0, a = 0;
    } background;
    bool darkTheme = false;
};

struct ShellHooks {
    std::function<void()> startup;       // once the window exists
    std::function<bool()> beforeClose;   // when the user closes the window; true keeps it open
    std::function<void()> shutdown;      // when the process ends
};

struct FileFilter {
    std::string displayName;  // "Executable files (*.exe)"
    std::string pattern;      // "*.exe"
};

struct OpenFileOptions {
    std::string title;
    std::vector<FileFilter> filters;
};

class Shell : public EventSink {
public:
    // Runs the window loop until the window is gone.
    virtual Status run(const WindowOptions& options, ShellHooks hooks) = 0;

    virtual void showWindow() = 0;
    virtual void hideWindow() = 0;
    virtual void maximiseWindow() = 0;
    virtual void setAlwaysOnTop(bool onTop) = 0;
    // Asks to close the window; passes through beforeClose like a user's close.
    virtual void quit() = 0;

    // The calls below wait for the user or the desktop. A window shell answers them on its window thread, so they
    // must be called from another thread (the interface's and the tray's calls are).

    // Asks the user for one existing file; an empty path means the user cancelled. A shell without a window
    // has no chooser.
    virtual Result<std::string> chooseFile(const OpenFileOptions& options) {
        (void)options;
        return makeError("NO_WINDOW: no file chooser without a window");
    }
    // Asks the user for one existing folder; an empty path means the user cancelled.
    virtual Result<std::string> chooseFolder(const std::string& title) {
        (void)title;
        return makeError("NO_WINDOW: no folder chooser without a window");
    }
    // Puts text on the desktop's clipboard.
    virtual Status setClipboardText(const std::string& text) {
        (void)text;
        return makeError("NO_WINDOW: no clipboard without a window");
    }
};

}  // namespace tarnwick
