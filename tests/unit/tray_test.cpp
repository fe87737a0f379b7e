/*
 * Tests the tray: the texts and menu entries rendered from a State, the PNG-to-ICO wrapping, and
 * the TrayService that runs clicks and redraws off the test thread. Helpers build States,
 * RecordingPresenter keeps every TrayView handed to apply() and can hold one redraw on a gate, and
 * CallbackLog turns each TrayCallbacks entry into a logged string. Service tests follow one order:
 * construct with callbacks, set state, start() with a presenter, click or change state, poll for
 * the effect with waitUntil, then shutdown() before the final checks.
 */
#include "support/app_fixture.h"
#include "support/log_capture.h"
#include "support/recording_shell.h"
#include "support/wait.h"
#include "tray/ico_container.h"
#include "tray/tray_service.h"
#include "tray/tray_view.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

using namespace tarnwick;
using namespace tarnwick::testing;
using namespace tarnwick::tray;
using namespace std::chrono_literals;

namespace {

// What App's translation does for a key without a text: the key itself.
std::string keyOnly(std::string_view key, const TranslationParams&) { return std::string(key); }

// A connected state with the given address and ping text; every other field keeps State's
// defaults.
State connectedTo(std::string address, std::string ping) {
    State s;
    s.IsConnected = true;
    s.ServerAddress = std::move(address);
    s.PingText = std::move(ping);
    return s;
}

// Sets only the game fields on top of `s`, so game(..., connectedTo(...)) gives a state that is
// both running and connected, while the default starts from an empty State.
State game(bool running, std::string name, int port, State s = {}) {
    s.GameRunning = running;
    s.GameName = std::move(name);
    s.GamePort = port;
    return s;
}

// Records every view; the redraw after `gateAfter` views waits until the gate opens.
class RecordingPresenter final : public TrayPresenter {
public:
    // The apply that brings the count to gateAfter_ + 1 sets blocked_ and then waits on wake_
    // until openGate() sets open_. Waiting releases mu_, so views(), blocked() and openGate()
    // still work from the test thread meanwhile. Later applies pass straight through, because the
    // count no longer equals the gate. Example: closeGateAfter(1) lets the initial view through as
    // view 1 and holds view 2.
    void apply(const TrayView& view) override {
        std::unique_lock lock(mu_);
        views_.push_back(view);
        if (gateAfter_ && views_.size() == *gateAfter_ + 1) {
            blocked_ = true;
            wake_.notify_all();
            wake_.wait(lock, [this] { return open_; });
        }
    }
    // The count covers every view applied, the initial menu included.
    void closeGateAfter(std::size_t views) {
        std::lock_guard lock(mu_);
        gateAfter_ = views;
    }
    void openGate() {
        std::lock_guard lock(mu_);
        open_ = true;
        wake_.notify_all();
    }
    bool blocked() {
        std::lock_guard lock(mu_);
        return blocked_;
    }
    // Returns a copy taken under the lock, so the caller can inspect it while apply keeps
    // appending.
    std::vector<TrayView> views() {
        std::lock_guard lock(mu_);
        return views_;
    }

private:
    std::mutex mu_;
    std::condition_variable wake_;
    std::vector<TrayView> views_;
    // Empty means no gate: every apply returns at once.
    std::optional<std::size_t> gateAfter_;
    bool blocked_ = false;
    bool open_ = false;
};

// Callbacks that count their calls and keep the copied addresses.
struct CallbackLog {
    std::mutex mu;
    std::vector<std::string> calls;
    // The callbacks run off the test thread, which is why the tests poll with waitUntil; the lock
    // keeps those writes apart from reads by all().
    void add(std::string call) {
        std::lock_guard lock(mu);
        calls.push_back(std::move(call));
    }
    std::vector<std::string> all() {
        std::lock_guard lock(mu);
        return calls;
    }
    // Positional, so the lambdas must stay in TrayCallbacks' field order. The last entry yields a
    // Localizer that echoes keys, which makes every text fall back to the built-in English.
    TrayCallbacks callbacks() {
        return TrayCallbacks{[this] { add("disconnect"); },
                             [this] { add("quick-connect"); },
                             [this](const std::string& address) { add("copy " + address); },
                             [this] { add("open-window"); },
                             [this] { add("quit"); },
                             [] { return Localizer(keyOnly); }};
    }
};

}  // namespace

TEST(TrayTexts, KeysWithoutTranslationShowTheBuiltInEnglishWithParameters) {
    // Yields no translation by returning an empty string, just as keyOnly does by echoing the key
    // and nullptr does by giving no translator at all.
    auto empty = [](std::string_view, const TranslationParams&) { return std::string(); };
    struct Case {
        std::string key;
        TranslationParams params;
        std::string expected;
    };
    // For each key, all three translators must give the same built-in English, with each {name}
    // placeholder filled from params.
    for (const auto& c : std::vector<Case>{
             {"tray.tooltip.ping", {{"value", "23 ms"}}, "Ping: 23 ms"},
             {"tray.menu.game.running", {{"game", "Rust"}}, "🎮 Rust is running"},
             {"tray.menu.game.not_running", {{"game", "Minecraft"}}, "⏹ Minecraft is not running"},
             {"tray.tooltip.connected", {}, "Tarnwick - Port Forwarding for Gamers\nConnected"},
             {"tray.menu.quit", {}, "🚪 Quit"},
             // A parameter that is not given leaves its placeholder visible.
             {"tray.menu.game.running", {}, "🎮 {game} is running"},
         }) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(trayText(keyOnly, c.key, c.params), c.expected);
        EXPECT_EQ(trayText(empty, c.key, c.params), c.expected);
        EXPECT_EQ(trayText(nullptr, c.key, c.params), c.expected);
    }
}

TEST(TrayTexts, ATranslationWinsOverTheBuiltInText) {
    auto german = [](std::string_view key, const TranslationParams& params) {
        // params.at throws if "game" is absent; renderTray supplies it for this key. Every other
        // key is echoed, so it falls back to English, which is why QuickConnect stays
        // untranslated.
        if (key == "tray.menu.game.running") return "🎮 " + params.at("game") + " läuft";
        return std::string(key);
    };
    // The ":2456" port suffix is appended after the translated text, outside the translation.
    auto view = renderTray(game(true, "Valheim", 2456), german);
    EXPECT_EQ(view.item(TrayItem::GameStatus).title, "🎮 Valheim läuft :2456");
    EXPECT_EQ(view.item(TrayItem::QuickConnect).title, "⚡ Quick connect");
}

TEST(TrayView, RedrawRules) {
    struct Case {
        std::string name;
        State state;
        TrayIcon icon;
        std::string tooltip;
        std::string gameTitle;
        std::string connectionTitle;
        bool connectionEnabled;
        bool quickConnectVisible;
        bool disconnectVisible;
    };
    const std::string product = "Tarnwick - Port Forwarding for Gamers";
    // The rules the cases trace. The short tooltip "Tarnwick\naddress\nPing" appears only when
    // connected with an address; otherwise it is the product line, then "Connected" and the ping
    // if any. The game title gets ":port" only for a nonzero port, and "| Ping" only when
    // connected with a ping. An empty name shows as "Game". The connection entry is enabled and
    // the Disconnect entry visible only when connected. "(click to copy IP)" appears only with an
    // address. Quick connect shows only for a running game that is not connected.
    for (const auto& c : std::vector<Case>{
             {"connected with address and ping", connectedTo("203.0.113.7:27495", "23 ms"), TrayIcon::Connected,
              "Tarnwick\n203.0.113.7:27495\nPing: 23 ms", "⏹ Game is not running", "✅ Connected (click to copy IP)",
              true, false, true},
             {"connected without address or ping", connectedTo("", ""), TrayIcon::Connected, product + "\nConnected",
              "⏹ Game is not running", "✅ Connected", true, false, true},
             {"connected without address, with ping", connectedTo("", "unavailable"), TrayIcon::Connected,
              product + "\nConnected\nPing: unavailable", "⏹ Game is not running", "✅ Connected", true, false, true},
             {"Minecraft running, not connected", game(true, "Minecraft", 25565), TrayIcon::Default, product,
              "🎮 Minecraft is running :25565", "⏹ Not connected", false, true, false},
             {"running and connected with ping", game(true, "Minecraft", 25565, connectedTo("198.51.100.2:1", "9 ms")),
              TrayIcon::Connected, "Tarnwick\n198.51.100.2:1\nPing: 9 ms", "🎮 Minecraft is running :25565 | Ping: 9 ms",
              "✅ Connected (click to copy IP)", true, false, true},
             {"a ping without a connection is not shown", game(true, "Rust", 0, State{.PingText = "9 ms"}),
              TrayIcon::Default, product, "🎮 Rust is running", "⏹ Not connected", false, true, false},
             {"nothing running, no name", game(false, "", 0), TrayIcon::Default, product, "⏹ Game is not running",
              "⏹ Not connected", false, false, false},
         }) {
        SCOPED_TRACE(c.name);
        auto view = renderTray(c.state, keyOnly);
        EXPECT_EQ(view.icon, c.icon);
        EXPECT_EQ(view.tooltip, c.tooltip);
        EXPECT_EQ(view.item(TrayItem::GameStatus).title, c.gameTitle);
        // The game status line is never clickable, in any state.
        EXPECT_FALSE(view.item(TrayItem::GameStatus).enabled);
        EXPECT_EQ(view.item(TrayItem::ConnectionStatus).title, c.connectionTitle);
        EXPECT_EQ(view.item(TrayItem::ConnectionStatus).enabled, c.connectionEnabled);
        EXPECT_EQ(view.item(TrayItem::QuickConnect).visible, c.quickConnectVisible);
        EXPECT_EQ(view.item(TrayItem::Disconnect).visible, c.disconnectVisible);
        EXPECT_EQ(view.item(TrayItem::OpenWindow), (TrayMenuEntry{"🖥 Open window", "Open the main window"}));
        EXPECT_EQ(view.item(TrayItem::Quit), (TrayMenuEntry{"🚪 Quit", "Close application"}));
    }
}

TEST(TrayView, TheFirstMenuOffersQuickConnectForMinecraft) {
    // The menu shown before any state arrives. It names the default game and shows quick connect,
    // whereas renderTray of an empty State hides it.
    auto view = initialTrayView(keyOnly);
    EXPECT_EQ(view.icon, TrayIcon::Default);
    EXPECT_EQ(view.tooltip, "Tarnwick - Port Forwarding for Gamers");
    EXPECT_EQ(view.item(TrayItem::GameStatus),
              (TrayMenuEntry{"⏹ Minecraft is not running", "Status of the selected game", true, false}));
    EXPECT_EQ(view.item(TrayItem::ConnectionStatus),
              (TrayMenuEntry{"⏹ Not connected", "Connection status, click to copy address", true, false}));
    EXPECT_EQ(view.item(TrayItem::QuickConnect),
              (TrayMenuEntry{"⚡ Quick connect", "Quickly connect the selected game", true, true}));
    EXPECT_EQ(view.item(TrayItem::Disconnect), (TrayMenuEntry{"❌ Disconnect", "Disconnect from server", false, true}));
}

TEST(TrayIcon, PngIsWrappedIntoAnIconContainer) {
    // Signature, IHDR of a 256 × 48 image, and a few bytes standing for the rest of the file.
    std::vector<std::uint8_t> png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13, 'I',  'H',  'D',  'R', 0,
                                  0,    1,   0,   0,   0,    0,    48,   8,    6, 0, 0, 0,  0xde, 0xad, 0xbe, 0xef};
    auto ico = convertPNGtoICO(png);
    // The header's size byte takes png.size(), which is under 256 here, so the cast keeps it
    // whole.
    std::vector<std::uint8_t> header{0, 0, 1, 0,  1, 0, 0, 48, 0, 0, 1, 0, 32, 0, static_cast<std::uint8_t>(png.size()),
                                     0, 0, 0, 22, 0, 0, 0};
    // The container is the 22-byte header followed by the PNG bytes unchanged.
    ASSERT_EQ(ico.size(), 22 + png.size());
    EXPECT_EQ(std::vector<std::uint8_t>(ico.begin(), ico.begin() + 22), header);
    EXPECT_EQ(std::vector<std::uint8_t>(ico.begin() + 22, ico.end()), png);

    // Empty input, another format's signature, and a PNG cut off inside its IHDR fields all come
    // back exactly as given rather than wrapped.
    for (auto bad : {std::vector<std::uint8_t>{}, std::vector<std::uint8_t>{'G', 'I', 'F', '8', '9', 'a'},
                     std::vector<std::uint8_t>(png.begin(), png.begin() + 20)}) {
        EXPECT_EQ(convertPNGtoICO(bad), bad);
    }
}

TEST(TrayService, EachClickLogsAndRunsItsCallback) {
    struct Case {
        TrayClick click;
        std::string logLine;
        std::string call;
    };
    for (const auto& c : std::vector<Case>{
             {TrayClick::Quit, "[Tray] Quit clicked", "quit"},
             {TrayClick::OpenWindow, "[Tray] Open window clicked", "open-window"},
             {TrayClick::Disconnect, "[Tray] Disconnect clicked", "disconnect"},
             {TrayClick::QuickConnect, "[Tray] Quick connect clicked", "quick-connect"},
             {TrayClick::Status, "[Tray] Status clicked, address=\"203.0.113.7:27495\"", "copy 203.0.113.7:27495"},
         }) {
        SCOPED_TRACE(c.logLine);
        LogCapture logs;
        CallbackLog log;
        TrayService service(log.callbacks());
        // The address is set before start(), so the status click has one to copy.
        service.SetConnectionState(true, "203.0.113.7:27495");
        service.start(std::make_shared<RecordingPresenter>());
        service.click(c.click);
        ASSERT_TRUE(waitUntil([&] { return !log.all().empty(); }));
        // The init and stop log lines are checked only after shutdown(), which writes the second
        // of them.
        service.shutdown();
        EXPECT_EQ(log.all(), std::vector<std::string>{c.call});
        EXPECT_TRUE(logs.contains(c.logLine)) << logs.joined();
        EXPECT_TRUE(logs.contains("[Tray] System tray initialized"));
        EXPECT_TRUE(logs.contains("[Tray] Event handler stopped"));
    }
}

TEST(TrayService, AStatusClickWhileNotConnectedCopiesNothing) {
    LogCapture logs;
    CallbackLog log;
    TrayService service(log.callbacks());
    service.SetConnectionState(true, "203.0.113.7:27495");
    service.SetConnectionState(false, "203.0.113.7:27495");  // the address goes with the connection
    service.start(std::make_shared<RecordingPresenter>());
    service.click(TrayClick::Status);
    service.click(TrayClick::OpenWindow);  // handled after the status click
    // Open window is handled after the status click, so once its call appears, the status click
    // has already run and copied nothing.
    ASSERT_TRUE(waitUntil([&] { return !log.all().empty(); }));
    service.shutdown();
    EXPECT_EQ(log.all(), std::vector<std::string>{"open-window"});
    EXPECT_TRUE(logs.contains("[Tray] Status clicked, address=\"\"")) << logs.joined();
}

TEST(TrayService, ASlowCallbackDoesNotBlockTheMenu) {
    std::mutex mu;
    std::condition_variable wake;
    bool release = false;
    CallbackLog log;
    auto callbacks = log.callbacks();
    // Blocks the callback thread on `release` until the end of the test. The later click and game
    // change must still arrive while it waits.
    callbacks.OnQuickConnect = [&] {
        log.add("quick-connect started");
        std::unique_lock lock(mu);
        wake.wait(lock, [&] { return release; });
    };
    TrayService service(callbacks);
    auto presenter = std::make_shared<RecordingPresenter>();
    service.start(presenter);
    service.click(TrayClick::QuickConnect);
    // Waiting until the callback has started ensures the open-window click is queued while it is
    // blocked.
    ASSERT_TRUE(waitUntil([&] { return log.all().size() == 1; }));
    service.click(TrayClick::OpenWindow);
    service.SetGameStatus(true, "Terraria", 7777);
    EXPECT_TRUE(waitUntil([&] { return log.all().size() == 2; }));
    EXPECT_TRUE(waitUntil(
        [&] { return presenter->views().back().item(TrayItem::GameStatus).title == "🎮 Terraria is running :7777"; }));
    {
        std::lock_guard lock(mu);
        // Released before shutdown(), so the blocked callback can return.
        release = true;
    }
    wake.notify_all();
    service.shutdown();
    EXPECT_EQ(log.all(), (std::vector<std::string>{"quick-connect started", "open-window"}));
}

TEST(TrayService, ABurstOfChangesCostsAtMostTenRedrawsAndEndsWithTheNewestState) {
    CallbackLog log;
    TrayService service(log.callbacks());
    auto presenter = std::make_shared<RecordingPresenter>();
    // The presenter is gated so that the ping redraw stalls and the following 26 changes pile up
    // behind it.
    presenter->closeGateAfter(1);  // the first redraw after the initial menu waits
    service.start(presenter);
    service.SetPingText("1 ms");
    ASSERT_TRUE(waitUntil([&] { return presenter->blocked(); }));

    for (int port = 1; port <= 25; ++port) service.SetGameStatus(true, "Minecraft", 25540 + port);
    service.SetConnectionState(true, "203.0.113.7:27495");
    // Read while the gate is still closed, so it holds every change; the last view must render
    // exactly this state.
    State final = service.state();
    presenter->openGate();
    ASSERT_TRUE(waitUntil([&] { return presenter->views().back() == renderTray(final, keyOnly); }));
    service.shutdown();

    auto views = presenter->views();
    // At least the initial menu, the gated ping redraw, and one more view for the burst.
    ASSERT_GE(views.size(), 3u);
    EXPECT_LE(views.size() - 2, static_cast<std::size_t>(TrayService::kQueueCapacity));  // beyond initial and gated
    // 25540 + 25 gives the last port, 25565; the ping comes from before the burst and the
    // connection from its end.
    EXPECT_EQ(views.back().item(TrayItem::GameStatus).title, "🎮 Minecraft is running :25565 | Ping: 1 ms");
    EXPECT_EQ(views.back().icon, TrayIcon::Connected);
}

TEST(TrayService, AppCallbacksReachTheWindowAndTheClipboard) {
    AppFixture fixture;
    fixture.env.gameMonitorInterval = 1h;
    auto app = fixture.newApp();
    RecordingShell shell;
    auto service = app->InitTray();
    app->startup(shell);
    auto presenter = std::make_shared<RecordingPresenter>();
    service->start(presenter);
    LogCapture logs;

    service->SetConnectionState(true, "203.0.113.7:27495");
    service->click(TrayClick::Status);
    ASSERT_TRUE(waitUntil([&] { return logs.contains("[APP] tray address copied to clipboard: 203.0.113.7:27495"); }));
    EXPECT_EQ(shell.clipboard, std::vector<std::string>{"203.0.113.7:27495"});

    // The shell's next clipboard answer is an error, so the second copy takes the failure path and
    // logs its message.
    shell.clipboardAnswer = makeError("no owner");
    service->click(TrayClick::Status);
    ASSERT_TRUE(waitUntil([&] { return logs.contains("[APP] failed to copy tray address to clipboard: no owner"); }));

    service->click(TrayClick::OpenWindow);
    ASSERT_TRUE(waitUntil([&] { return shell.calls().size() == 4; }));
    // Opening the window is four shell calls in this order, ending with the window taken off
    // always-on-top.
    EXPECT_EQ(shell.calls(), (std::vector<std::string>{"show", "maximise", "on-top", "not-on-top"}));

    // The selected game's status reaches the tray.
    app->SetSelectedGame("minecraft");
    // SetSelectedGame updates the tray state before it returns: the name is there at once, and
    // GameRunning is false.
    EXPECT_FALSE(service->state().GameRunning);
    EXPECT_EQ(service->state().GameName, "Minecraft");

    // Saving the settings redraws the menu in the language saved.
    auto settings = app->GetUpdateSettings();
    ASSERT_TRUE(settings);
    settings->Locale = "de";
    ASSERT_TRUE(app->SaveUpdateSettings(*settings));
    // The redraw happens off the test thread, hence waitUntil; the German Quit text shows that the
    // saved locale reached the tray.
    EXPECT_TRUE(waitUntil([&] { return presenter->views().back().item(TrayItem::Quit).title == "🚪 Beenden"; }))
        << presenter->views().back().item(TrayItem::Quit).title;
    app->shutdown();
}
