/*
 * Starts a private X server and session bus for GTK tests and points this process's environment at
 * them. VirtualDesktop writes an authority file with a random cookie and launches Xvfb, then reads
 * back the display number Xvfb chose. It then writes a bus config, launches dbus-daemon and reads
 * back its address. Either value stays empty if its child prints nothing in time. DesktopTest
 * builds one VirtualDesktop for the whole process and fails each test in SetUp when a piece is
 * missing.
 */
#include "integration/virtual_desktop.h"

#include "core/crypto/crypto.h"

#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <mutex>

using namespace std::chrono_literals;

namespace tarnwick::testing {

namespace {

// One Xauthority entry that matches any address and display number.
std::string authorityEntry(std::string_view cookie) {
    // Each field below is written as a two-byte big-endian length and then its bytes: the
    // 18-character method name gets 0x00 0x12, and a 16-byte cookie gets 0x00 0x10.
    std::string entry = "\xff\xff";
    auto counted = [&entry](std::string_view bytes) {
        entry += static_cast<char>(bytes.size() >> 8);
        entry += static_cast<char>(bytes.size() & 0xff);
        entry += bytes;
    };
    counted("");  // address
    counted("");  // display number
    counted("MIT-MAGIC-COOKIE-1");
    counted(cookie);
    return entry;
}

// A session bus for this test only: the caller's user alone may connect, and no service is started on demand.
std::string busConfig(const std::filesystem::path& socketFolder) {
    return R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=)" +
           socketFolder.string() + R"(</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";
}

void writePrivate(const std::filesystem::path& file, const std::string& content) {
    std::ofstream(file, std::ios::binary) << content;
    // After writing, the file is limited to owner read and write, since it holds the cookie or the
    // bus configuration.
    std::filesystem::permissions(file, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

}  // namespace

VirtualDesktop::VirtualDesktop() {
    auto authority = dir_ / "Xauthority";
    writePrivate(authority, authorityEntry(crypto::randomBytes(16)));
    xserver_ = std::make_unique<ChildProcess>(
        XVFB_PATH, std::vector<std::string>{"-displayfd", "1", "-screen", "0", "1280x800x24", "-auth",
                                            authority.string(), "-nolisten", "tcp"});
    // With -displayfd 1, Xvfb picks the display number and prints it on its standard output. If no
    // line arrives within 20 seconds, display_ stays empty and SetUp fails the tests.
    if (auto number = xserver_->readLine(20s)) display_ = ":" + *number;

    std::filesystem::create_directories(dir_ / "bus");
    // The bus socket folder is limited to the owner (mode 0700).
    std::filesystem::permissions(dir_ / "bus", std::filesystem::perms::owner_all);
    writePrivate(dir_ / "bus.conf", busConfig(dir_ / "bus"));
    bus_ = std::make_unique<ChildProcess>(
        DBUS_DAEMON_PATH, std::vector<std::string>{"--config-file=" + (dir_ / "bus.conf").string(), "--nofork",
                                                   "--print-address=1", "--nopidfile"});
    // --print-address=1 makes the daemon print its address on standard output; if it prints
    // nothing within 20 seconds, the empty address fails SetUp.
    if (auto address = bus_->readLine(20s)) busAddress_ = *address;

    ::setenv("DISPLAY", display_.c_str(), 1);
    ::setenv("XAUTHORITY", authority.c_str(), 1);
    ::setenv("DBUS_SESSION_BUS_ADDRESS", busAddress_.c_str(), 1);
    ::setenv("GDK_BACKEND", "x11", 1);
    ::unsetenv("WAYLAND_DISPLAY");
    ::setenv("NO_AT_BRIDGE", "1", 1);            // no accessibility bus to wait for
    ::setenv("GSETTINGS_BACKEND", "memory", 1);  // choosers remember nothing in the user's settings
}

std::unique_ptr<VirtualDesktop> DesktopTest::desktop_;
bool DesktopTest::gtkReady_ = false;

void DesktopTest::SetUpTestSuite() {
    // desktop_ is static, so only the first suite starts the desktop; later suites reuse it along
    // with the gtkReady_ computed here.
    if (desktop_) return;
    desktop_ = std::make_unique<VirtualDesktop>();
    gtkReady_ = !desktop_->display().empty() && !desktop_->busAddress().empty() && gtkDisplayAvailable();
}

// The display stays until the process ends: GTK keeps its connection to it.
void DesktopTest::TearDownTestSuite() {}

void DesktopTest::SetUp() {
    ASSERT_FALSE(desktop_->display().empty()) << "Xvfb did not report its display";
    ASSERT_FALSE(desktop_->busAddress().empty()) << "the session bus did not start";
    ASSERT_TRUE(gtkReady_) << "GTK could not open the display";
}

VirtualDesktop& DesktopTest::desktop() { return *desktop_; }

std::jthread endLoopAfter(GtkShell& shell, std::chrono::seconds bound) {
    return std::jthread([&shell, bound](std::stop_token stop) {
        std::mutex mu;
        std::condition_variable_any wake;
        std::unique_lock lock(mu);
        // The predicate never holds, so wait_for returns false both when the bound passes and when
        // stop is requested. The stop_requested check tells these apart, so only the time-out
        // terminates the shell.
        if (!wake.wait_for(lock, stop, bound, [] { return false; }) && !stop.stop_requested()) shell.terminate();
    });
}

}  // namespace tarnwick::testing
