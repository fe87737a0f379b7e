#pragma once
// A desktop of the test's own for window and tray tests: Xvfb on a free display number, reachable only with a
// cookie from a private authority file, and a private session bus without service activation. Set up once per
// test process (GTK opens one display for the life of the process) and pointed to by the environment.

#include "platform/linux/gtk_shell.h"
#include "platform/linux/gtk_thread.h"
#include "support/process.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace tarnwick::testing {

class VirtualDesktop {
public:
    VirtualDesktop();
    // Empty when it could not start.
    const std::string& display() const { return display_; }
    const std::string& busAddress() const { return busAddress_; }

private:
    TempDir dir_;
    std::unique_ptr<ChildProcess> xserver_;
    std::unique_ptr<ChildProcess> bus_;
    std::string display_;
    std::string busAddress_;
};

// Tests that need the desktop: the first one starts it, exports DISPLAY, XAUTHORITY and
// DBUS_SESSION_BUS_ADDRESS, and opens GTK on the test's main thread.
class DesktopTest : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;
    static VirtualDesktop& desktop();

private:
    static std::unique_ptr<VirtualDesktop> desktop_;
    static bool gtkReady_;
};

// Runs `work` on the window thread and waits for its result, at most ten seconds.
template <typename F>
auto onWindowThread(F work) -> std::optional<decltype(work())> {
    auto promise = std::make_shared<std::promise<decltype(work())>>();
    auto answer = promise->get_future();
    gtk::postToWindowThread([promise, work] { promise->set_value(work()); });
    if (answer.wait_for(std::chrono::seconds(10)) != std::future_status::ready) return std::nullopt;
    return answer.get();
}

// Ends the shell's loop when the time is up, unless the returned thread is stopped (or goes) first: a broken test
// never hangs.
std::jthread endLoopAfter(GtkShell& shell, std::chrono::seconds bound);

}  // namespace tarnwick::testing
