// The desktop window on a virtual X display that the test starts itself: it shows the page served on loopback,
// answers window calls from other threads, stays open when beforeClose asks for it and closes otherwise, and the
// screenshot of its contents is not blank. The screenshot is kept in the build folder for a look by eye.

#include "app/app.h"
#include "integration/virtual_desktop.h"
#include "platform/linux/gtk_shell.h"
#include "platform/linux/gtk_thread.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "support/wait.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <set>
#include <thread>

using namespace tarnwick;
using namespace tarnwick::testing;
using namespace std::chrono_literals;

namespace {

// One page for every request on a loopback port; keeps the request lines it saw.
class PageServer {
public:
    // Binds to port 0 on loopback so the kernel picks a free port, which getsockname reads back.
    // If any step fails, port_ stays 0, which the test asserts against. The serving thread starts
    // either way.
    explicit PageServer(std::string html) : html_(std::move(html)) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && ::listen(fd_, 16) == 0 &&
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
            port_ = ntohs(address.sin_port);
        }
        thread_ = std::jthread([this](std::stop_token stop) { serve(stop); });
    }
    // The thread is stopped and joined before the descriptor is closed, so serve() never polls a
    // closed socket.
    ~PageServer() {
        thread_.request_stop();
        if (thread_.joinable()) thread_.join();
        ::close(fd_);
    }
    int port() const { return port_; }
    // Returns a copy taken under the lock, since the serving thread appends concurrently.
    std::vector<std::string> requestLines() {
        std::lock_guard lock(mu_);
        return requests_;
    }

private:
    // The 100 ms poll timeout lets a stop request end the loop within about that long. Connections
    // are handled one at a time.
    void serve(std::stop_token stop) {
        while (!stop.stop_requested()) {
            pollfd waiting{fd_, POLLIN, 0};
            if (::poll(&waiting, 1, 100) <= 0) continue;
            int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) continue;
            std::string request;
            char buffer[4096];
            // Reads until the blank line that ends the headers. A 2 s silence, end of stream or an
            // error stops reading early, and the partial request is still recorded and answered.
            // Any body is ignored.
            while (request.find("\r\n\r\n") == std::string::npos) {
                pollfd readable{client, POLLIN, 0};
                if (::poll(&readable, 1, 2000) <= 0) break;
                ssize_t n = ::read(client, buffer, sizeof buffer);
                if (n <= 0) break;
                request.append(buffer, static_cast<std::size_t>(n));
            }
            {
                std::lock_guard lock(mu_);
                // Keeps the request line only; without any CRLF the whole received text is kept,
                // possibly empty.
                requests_.push_back(request.substr(0, request.find("\r\n")));
            }
            // The exact Content-Length and Connection: close let the client read one full page.
            // MSG_NOSIGNAL makes a hung-up client an error result instead of a SIGPIPE that would
            // end the test process.
            std::string response = "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
                                   std::to_string(html_.size()) + "\r\nConnection: close\r\n\r\n" + html_;
            std::size_t sent = 0;
            while (sent < response.size()) {
                ssize_t n = ::send(client, response.data() + sent, response.size() - sent, MSG_NOSIGNAL);
                if (n <= 0) break;
                sent += static_cast<std::size_t>(n);
            }
            ::close(client);
        }
    }

    std::string html_;
    int fd_ = -1;
    int port_ = 0;
    std::mutex mu_;
    std::vector<std::string> requests_;
    std::jthread thread_;
};

class RecordingSink final : public EventSink {
public:
    // May be called from any thread the shell emits on; mu_ guards events_.
    void emitEvent(std::string_view name, const Json& payload) override {
        std::lock_guard lock(mu_);
        events_.emplace_back(std::string(name), payload);
    }
    std::vector<std::pair<std::string, Json>> events() {
        std::lock_guard lock(mu_);
        return events_;
    }

private:
    std::mutex mu_;
    std::vector<std::pair<std::string, Json>> events_;
};

// A page with flat blocks of known colours and some text.
constexpr const char* kPage = R"(<!doctype html>
<html><head><title>Tarnwick</title><style>
body { margin: 0; background: #101018; color: #f0f0f0; font: 28px sans-serif; }
.block { display: inline-block; width: 300px; height: 220px; margin: 20px; }
</style></head><body>
<h1>Tarnwick test page</h1>
<div class="block" style="background:#e0402a"></div><div class="block" style="background:#2ac060"></div>
<div class="block" style="background:#2a60e0"></div>
<p>Port forwarding for gamers: 203.0.113.7:27495</p>
</body></html>)";

// redPixels counts pixels within 4 of #e0402a on each channel.
struct Picture {
    GdkPixbuf* pixbuf = nullptr;
    std::size_t distinctColours = 0;
    std::size_t redPixels = 0;  // of the page's red block
};

// The visible top-level window with this title, or nullptr (window thread).
GtkWindow* findWindow(const std::string& title) {
    // Takes the first visible top-level with an exactly matching title, treating a null title as
    // empty. It touches GTK, so it must run on the window thread.
    GtkWindow* found = nullptr;
    GList* toplevels = gtk_window_list_toplevels();
    for (GList* node = toplevels; node && !found; node = node->next) {
        GtkWindow* window = GTK_WINDOW(node->data);
        if (gtk_widget_get_visible(GTK_WIDGET(window)) && title == (gtk_window_get_title(window) ?: "")) found = window;
    }
    g_list_free(toplevels);
    return found;
}

// Reads the window's contents from the X server (window thread).
Picture capture(const std::string& title) {
    Picture picture;
    if (GtkWindow* window = findWindow(title)) {
        GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window));
        // Reads the whole window at its current size, so the size checks in the test compare
        // against this pixbuf.
        picture.pixbuf =
            gdk_pixbuf_get_from_window(surface, 0, 0, gdk_window_get_width(surface), gdk_window_get_height(surface));
    }
    if (!picture.pixbuf) return picture;
    std::set<std::uint32_t> colours;
    int channels = gdk_pixbuf_get_n_channels(picture.pixbuf);
    int stride = gdk_pixbuf_get_rowstride(picture.pixbuf);
    const guchar* pixels = gdk_pixbuf_read_pixels(picture.pixbuf);
    for (int y = 0; y < gdk_pixbuf_get_height(picture.pixbuf); ++y) {
        for (int x = 0; x < gdk_pixbuf_get_width(picture.pixbuf); ++x) {
            const guchar* p = pixels + y * stride + x * channels;
            // Packs RGB into 24 bits and ignores any alpha: for example (0xe0, 0x40, 0x2a) becomes
            // 0xe0402a.
            colours.insert(std::uint32_t{p[0]} << 16 | std::uint32_t{p[1]} << 8 | p[2]);
            // A tolerance of ±4 per channel allows small colour differences in the rendered block
            // while still excluding the green and blue blocks.
            if (std::abs(p[0] - 0xe0) <= 4 && std::abs(p[1] - 0x40) <= 4 && std::abs(p[2] - 0x2a) <= 4) {
                ++picture.redPixels;
            }
        }
    }
    picture.distinctColours = colours.size();
    return picture;
}

}  // namespace

class DesktopWindow : public DesktopTest {};

TEST_F(DesktopWindow, ShowsTheServedPageAndAnswersFromOtherThreads) {
    PageServer page(kPage);
    ASSERT_GT(page.port(), 0);
    RecordingSink sink;
    LogCapture logs;
    WindowOptions options = appWindowOptions();
    // The query string is carried into the request line, which the test later checks against the
    // server's record.
    GtkShell shell("http://127.0.0.1:" + std::to_string(page.port()) + "/?secret=test-secret", sink);

    std::atomic<int> closeRequests{0};
    std::atomic<bool> shutdownCalled{false};
    std::atomic<bool> loopReady{false};
    std::atomic<bool> loopExited{false};
    shell.addLoopHandlers([&] { loopReady = true; }, [&] { loopExited = true; });

    // What the driver thread found, checked after the window has gone.
    Picture picture;
    std::optional<std::string> clipboardText;
    Status clipboardSet = makeError("not tried");
    // Starts as a success value, so the later EXPECT_FALSE passes only if the chooser call really
    // returned an error.
    Result<std::string> chosenOnWindowThread = std::string("not tried");
    bool loaded = false;
    bool hasIcon = false;
    bool keptOpenOnce = false;
    std::jthread driver;

    ShellHooks hooks;
    hooks.startup = [&] {
        driver = std::jthread([&] {
            // Everything after depends on the page having loaded; the capture loop is skipped when
            // this times out.
            loaded = waitUntil([&] { return logs.contains("[SHELL] Interface loaded"); }, 30s);
            // Exactly one event is emitted, so the sink should record exactly one.
            shell.emitEvent("connection:status", Json{{"connected", true}});
            clipboardSet = shell.setClipboardText("203.0.113.7:27495");
            // Reads the clipboard back on the window thread, where GTK may be called; the result
            // is empty if onWindowThread fails.
            clipboardText = onWindowThread([] {
                gchar* text = gtk_clipboard_wait_for_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
                std::string copy = text ? text : "";
                g_free(text);
                return copy;
            });
            // Painting follows loading; look until the page's colours show, within bounds.
            auto deadline = std::chrono::steady_clock::now() + 20s;
            // Stops when onWindowThread fails. Each earlier pixbuf is released before it is
            // replaced, so only the last capture is kept.
            while (loaded && std::chrono::steady_clock::now() < deadline) {
                auto shot = onWindowThread([&] { return capture(options.title); });
                if (!shot) break;
                if (picture.pixbuf) g_object_unref(picture.pixbuf);
                picture = *shot;
                // A 300×220 block has 66,000 pixels, so more than 10,000 red ones means the block
                // is on screen; more than 16 colours rules out a flat window.
                if (picture.redPixels > 10'000 && picture.distinctColours > 16) break;
                std::this_thread::sleep_for(250ms);
            }
            hasIcon = onWindowThread([&] {
                          GtkWindow* window = findWindow(options.title);
                          return window && gtk_window_get_icon(window);
                      }).value_or(false);
            // The window thread refuses to wait for itself.
            chosenOnWindowThread =
                onWindowThread([&] { return shell.chooseFolder("Pick"); }).value_or(Result<std::string>(std::string()));
            // beforeClose returns true on its first call, which keeps the window open, and false
            // from the second on.
            shell.quit();  // kept open by beforeClose the first time
            // The round trip through the window thread shows the first close has been fully
            // handled before the second quit is sent.
            keptOpenOnce = waitUntil([&] { return closeRequests == 1; }, 10s) &&
                           onWindowThread([] { return true; }).value_or(false);  // the close has been handled
            shell.quit();
        });
    };
    hooks.beforeClose = [&] { return ++closeRequests == 1; };
    hooks.shutdown = [&] { shutdownCalled = true; };

    // Whatever goes wrong, the loop ends in bounded time.
    auto watchdog = endLoopAfter(shell, 90s);

    ASSERT_TRUE(shell.run(options, hooks));
    watchdog.request_stop();
    if (driver.joinable()) driver.join();

    EXPECT_TRUE(loaded) << logs.joined();
    auto requests = page.requestLines();
    ASSERT_FALSE(requests.empty());
    // The request line shows the shell loaded the exact URL, query included.
    EXPECT_EQ(requests.front(), "GET /?secret=test-secret HTTP/1.1");
    EXPECT_EQ(sink.events().size(), 1u);
    EXPECT_TRUE(clipboardSet) << (clipboardSet ? "" : clipboardSet.errorText());
    EXPECT_EQ(clipboardText, "203.0.113.7:27495");
    EXPECT_TRUE(hasIcon);
    EXPECT_FALSE(chosenOnWindowThread);
    EXPECT_TRUE(keptOpenOnce);
    // Two close requests: the refused one and the one that closed the window.
    EXPECT_EQ(closeRequests, 2);
    EXPECT_TRUE(loopReady);
    EXPECT_TRUE(loopExited);
    EXPECT_TRUE(shutdownCalled);

    ASSERT_NE(picture.pixbuf, nullptr) << "no window to capture";
    GError* error = nullptr;
    EXPECT_TRUE(gdk_pixbuf_save(picture.pixbuf, DESKTOP_SCREENSHOT_PATH, "png", &error, nullptr));
    if (error) g_error_free(error);
    // The captured size matching the options shows the window kept its requested size.
    EXPECT_EQ(gdk_pixbuf_get_width(picture.pixbuf), options.width);
    EXPECT_EQ(gdk_pixbuf_get_height(picture.pixbuf), options.height);
    EXPECT_GT(picture.distinctColours, 16u) << "the window looks blank; see " << DESKTOP_SCREENSHOT_PATH;
    EXPECT_GT(picture.redPixels, 10'000u) << "the page's blocks are not on screen; see " << DESKTOP_SCREENSHOT_PATH;
    g_object_unref(picture.pixbuf);
}

TEST_F(DesktopWindow, ChoosersWaitForTheUsersAnswer) {
    TempDir dir;
    // A real file on disk, so the chooser can select it by name and report it back.
    writeText(dir / "server.sh", "#!/bin/sh\n");
    const std::string script = (dir / "server.sh").string();
    RecordingSink sink;
    GtkShell shell("about:blank", sink);

    Result<std::string> chosen = makeError("not tried");
    Result<std::string> folder = makeError("not tried");
    std::vector<std::string> filters;
    std::jthread driver;

    // Answers the chooser titled `title` as a user would, once it is on screen (window thread).
    auto answer = [&](const std::string& title, const std::string& file, int response) {
        // Retries until the dialog is on screen. Setting the filename and reading it back confirms
        // the selection before responding. Filters are appended on each answer, so after both
        // dialogs the list holds the file chooser's filters plus any from the folder chooser.
        return waitUntil(
            [&] {
                return onWindowThread([&] {
                           auto* dialog = findWindow(title);
                           if (!dialog || !GTK_IS_FILE_CHOOSER(dialog)) return false;
                           auto* chooser = GTK_FILE_CHOOSER(dialog);
                           if (!file.empty()) {
                               gtk_file_chooser_set_filename(chooser, file.c_str());
                               gchar* selected = gtk_file_chooser_get_filename(chooser);
                               bool ready = selected && file == selected;
                               g_free(selected);
                               if (!ready) return false;
                           }
                           GSList* list = gtk_file_chooser_list_filters(chooser);
                           for (GSList* node = list; node; node = node->next) {
                               filters.emplace_back(gtk_file_filter_get_name(GTK_FILE_FILTER(node->data)));
                           }
                           g_slist_free(list);
                           gtk_dialog_response(GTK_DIALOG(dialog), response);
                           return true;
                       })
                    .value_or(false);
            },
            20s);
    };

    ShellHooks hooks;
    hooks.startup = [&] {
        driver = std::jthread([&] {
            // chooseFile blocks until the dialog is answered, so it runs on its own thread while
            // the driver answers. Each asking thread is joined before the next dialog.
            std::jthread asking([&] {
                chosen = shell.chooseFile(OpenFileOptions{"Choose game executable", {{"Scripts (*.sh)", "*.sh"}}});
            });
            answer("Choose game executable", script, GTK_RESPONSE_ACCEPT);
            asking.join();
            asking = std::jthread([&] { folder = shell.chooseFolder("Choose the servers folder"); });
            // Cancelled with no file selected.
            answer("Choose the servers folder", "", GTK_RESPONSE_CANCEL);
            asking.join();
            shell.quit();
        });
    };
    // With beforeClose refusing nothing, the single quit closes the window.
    hooks.beforeClose = [] { return false; };
    auto watchdog = endLoopAfter(shell, 90s);
    ASSERT_TRUE(shell.run(WindowOptions{"Chooser test", 640, 480}, hooks));
    watchdog.request_stop();
    if (driver.joinable()) driver.join();

    ASSERT_TRUE(chosen) << chosen.errorText();
    EXPECT_EQ(*chosen, script);
    EXPECT_EQ(filters, std::vector<std::string>{"Scripts (*.sh)"});
    ASSERT_TRUE(folder) << folder.errorText();
    // Cancelling yields success with an empty path, not an error.
    EXPECT_EQ(*folder, "");  // cancelled
}
