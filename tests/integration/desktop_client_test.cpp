// The client as a user starts it on a desktop: it loads its desktop module, opens its window with the interface,
// and ends cleanly on SIGTERM. The screen is captured from the X server and kept in the build folder.

#include "support/process.h"
#include "support/tarnwickd.h"
#include "support/temp_dir.h"
#include "integration/virtual_desktop.h"

#include <gdk/gdk.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <set>
#include <sstream>
#include <thread>

namespace tarnwick::testing {
namespace {

using namespace std::chrono_literals;

struct Screen {
    GdkPixbuf* pixbuf = nullptr;
    std::size_t distinctColours = 0;
    std::size_t accentPixels = 0;  // the interface's bright green accent: the sign-in view, not the loading screen
};

// The whole screen as the X server shows it (on the test's thread, which opened GTK).
Screen captureScreen() {
    Screen screen;
    GdkWindow* root = gdk_get_default_root_window();
    GdkPixbuf* pixbuf = gdk_pixbuf_get_from_window(root, 0, 0, gdk_window_get_width(root), gdk_window_get_height(root));
    if (!pixbuf) return screen;
    std::set<std::uint32_t> colours;
    int channels = gdk_pixbuf_get_n_channels(pixbuf);
    int stride = gdk_pixbuf_get_rowstride(pixbuf);
    const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf);
    for (int y = 0; y < gdk_pixbuf_get_height(pixbuf); ++y) {
        for (int x = 0; x < gdk_pixbuf_get_width(pixbuf); ++x) {
            const guchar* p = pixels + y * stride + x * channels;
            colours.insert(std::uint32_t{p[0]} << 16 | std::uint32_t{p[1]} << 8 | p[2]);
            if (p[1] > 170 && p[0] < 120) ++screen.accentPixels;
        }
    }
    screen.pixbuf = pixbuf;
    screen.distinctColours = colours.size();
    return screen;
}

bool mapsDesktopModule(int pid) {
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    std::stringstream text;
    text << maps.rdbuf();
    return text.str().find("tarnwick-desktop.so") != std::string::npos;
}

class DesktopClient : public DesktopTest {};

TEST_F(DesktopClient, OpensItsWindowWithTheInterfaceAndEndsOnSigterm) {
    Tarnwickd service(TarnwickdOptions{1});
    TempDir home;
    std::filesystem::create_directories(home / "run");
    std::filesystem::permissions(home / "run", std::filesystem::perms::owner_all);
    ChildProcess client(TARNWICK_PATH, {},
                        {{"HOME", home.path().string()},
                         {"XDG_CONFIG_HOME", (home / "config").string()},
                         {"XDG_DATA_HOME", (home / "data").string()},
                         {"XDG_RUNTIME_DIR", (home / "run").string()},
                         {"TARNWICK_CA_FILE", service.caFile()},
                         {"API_BASE_URL", service.api()},
                         {"REGION_DISCOVERY_URL", service.api() + "/api/v1/client-region"}},
                        true);

    // The page paints after the module loaded and the interface answered; look until it shows, within bounds.
    Screen screen;
    for (auto deadline = std::chrono::steady_clock::now() + 60s; std::chrono::steady_clock::now() < deadline;) {
        std::this_thread::sleep_for(500ms);
        if (screen.pixbuf) g_object_unref(screen.pixbuf);
        screen = captureScreen();
        if (screen.distinctColours > 200 && screen.accentPixels > 1000) break;
    }
    ASSERT_NE(screen.pixbuf, nullptr);
    GError* error = nullptr;
    EXPECT_TRUE(gdk_pixbuf_save(screen.pixbuf, DESKTOP_CLIENT_SCREENSHOT_PATH, "png", &error, nullptr));
    if (error) g_error_free(error);
    g_object_unref(screen.pixbuf);
    EXPECT_GT(screen.distinctColours, 200u) << "the client's window looks blank; see " << DESKTOP_CLIENT_SCREENSHOT_PATH
                                            << "\n" << client.drainStderr();
    EXPECT_GT(screen.accentPixels, 1000u) << "the sign-in view did not show; see " << DESKTOP_CLIENT_SCREENSHOT_PATH;
    EXPECT_TRUE(mapsDesktopModule(client.pid()));

    client.signal(SIGTERM);
    EXPECT_EQ(client.wait(20s).value_or(-1), 0) << client.drainStderr();
    std::string log = client.drainStderr();
    EXPECT_EQ(log.find("running headless"), std::string::npos) << log;
    EXPECT_NE(log.find("[APP] Application started"), std::string::npos) << log;
}

}  // namespace
}  // namespace tarnwick::testing
