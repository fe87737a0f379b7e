// The tray on a desktop of the test's own: the indicator appears on the session bus as a tray host sees it (icon
// name, icon folder, tooltip and the exported menu), follows the service's state, and a click on the exported
// menu reaches the service's callback.

#include "integration/virtual_desktop.h"
#include "support/temp_dir.h"
#include "support/wait.h"
#include "tray/linux/appindicator_presenter.h"
#include "tray/tray_service.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

using namespace tarnwick;
using namespace tarnwick::testing;
using namespace tarnwick::tray;
using namespace std::chrono_literals;

namespace {

// Object paths where the indicator and its menu are looked up; calls to either fail with nullptr
// when nothing is exported there.
constexpr const char* kItemPath = "/org/ayatana/NotificationItem/tarnwick";
constexpr const char* kMenuPath = "/org/ayatana/NotificationItem/tarnwick/Menu";

// One menu item as read from GetLayout; visible and enabled stay true when the layout leaves those
// properties out.
struct MenuEntry {
    int id = 0;
    std::string label;
    bool visible = true;
    bool enabled = true;
};

// What a tray host reads of our indicator, over a bus connection of its own.
class TrayHost {
public:
    // Connects as a separate bus client so the test sees the indicator as an outside host would.
    // On failure connection_ stays null and every later call returns nullptr.
    explicit TrayHost(const std::string& busAddress) {
        auto flags = GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
        connection_ = g_dbus_connection_new_for_address_sync(busAddress.c_str(), flags, nullptr, nullptr, nullptr);
    }
    ~TrayHost() {
        if (connection_) g_object_unref(connection_);
    }

    // Finds the connection that exports the indicator (the bus names it only by its unique name).
    bool findItem() {
        // owner_ is cached after the first success, so repeated calls from the polling loop cost
        // one bus call at most.
        if (!owner_.empty()) return true;
        GVariant* reply =
            call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ListNames", nullptr);
        if (!reply) return false;
        GVariantIter* names = nullptr;
        const char* name = nullptr;
        g_variant_get(reply, "(as)", &names);
        // Only unique names (starting with ':') are tried, skipping this host's own connection.
        // Each candidate is set as owner_ before itemProperty, because call() sends to owner_. The
        // first one that answers the Id property is kept; if none does, owner_ ends empty.
        while (g_variant_iter_next(names, "&s", &name)) {
            if (name[0] != ':' || name == std::string_view(g_dbus_connection_get_unique_name(connection_))) continue;
            owner_ = name;
            if (itemProperty("Id")) break;
            owner_.clear();
        }
        g_variant_iter_free(names);
        g_variant_unref(reply);
        return !owner_.empty();
    }

    // Uses org.freedesktop.DBus.Properties.Get on the StatusNotifierItem interface; returns
    // nullopt when the call fails or the value is not a string.
    std::optional<std::string> itemProperty(const char* name) {
        GVariant* reply = call(kItemPath, "org.freedesktop.DBus.Properties", "Get",
                               g_variant_new("(ss)", "org.kde.StatusNotifierItem", name));
        if (!reply) return std::nullopt;
        GVariant* boxed = nullptr;
        g_variant_get(reply, "(v)", &boxed);
        std::optional<std::string> value;
        if (g_variant_is_of_type(boxed, G_VARIANT_TYPE_STRING)) value = g_variant_get_string(boxed, nullptr);
        g_variant_unref(boxed);
        g_variant_unref(reply);
        return value;
    }

    // The menu's entries in order, separators left out.
    std::vector<MenuEntry> menu() {
        std::vector<MenuEntry> entries;
        // Asks for the whole tree from the root (parent 0, depth -1) with all properties (empty
        // name list). Child 1 of the reply is the root layout, and child 2 of that is its array of
        // boxed children.
        GVariant* reply = call(kMenuPath, "com.canonical.dbusmenu", "GetLayout",
                               g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)));
        if (!reply) return entries;
        GVariant* layout = g_variant_get_child_value(reply, 1);
        GVariant* children = g_variant_get_child_value(layout, 2);
        for (gsize i = 0; i < g_variant_n_children(children); ++i) {
            GVariant* boxed = g_variant_get_child_value(children, i);
            GVariant* child = g_variant_get_variant(boxed);
            GVariant* properties = g_variant_get_child_value(child, 1);
            MenuEntry entry;
            g_variant_get_child(child, 0, "i", &entry.id);
            const char* type = nullptr;
            const char* label = nullptr;
            gboolean flag = TRUE;
            // flag is only written when the property is present, and each assignment sits inside
            // its own if, so a value from the previous lookup never leaks into the next field.
            bool separator = g_variant_lookup(properties, "type", "&s", &type) && std::string_view(type) == "separator";
            if (g_variant_lookup(properties, "label", "&s", &label)) entry.label = label;
            if (g_variant_lookup(properties, "visible", "b", &flag)) entry.visible = flag;
            if (g_variant_lookup(properties, "enabled", "b", &flag)) entry.enabled = flag;
            if (!separator) entries.push_back(entry);
            g_variant_unref(properties);
            g_variant_unref(child);
            g_variant_unref(boxed);
        }
        g_variant_unref(children);
        g_variant_unref(layout);
        g_variant_unref(reply);
        return entries;
    }

    // Sends a "clicked" event with an int32 0 payload and timestamp 0. A true result only means
    // the bus call returned, not that the service's callback ran.
    bool click(int id) {
        GVariant* reply = call(kMenuPath, "com.canonical.dbusmenu", "Event",
                               g_variant_new("(isvu)", id, "clicked", g_variant_new_int32(0), 0u));
        if (reply) g_variant_unref(reply);
        return reply != nullptr;
    }

private:
    GVariant* call(const char* path, const char* interface, const char* method, GVariant* arguments) {
        return call(owner_.c_str(), path, interface, method, arguments);
    }
    GVariant* call(const char* destination, const char* path, const char* interface, const char* method,
                   GVariant* arguments) {
        // With no connection or no destination (item not yet found), the floating argument value
        // is sunk and released so it is not leaked; otherwise the synchronous call consumes it,
        // with a 5000 ms timeout.
        if (!connection_ || !*destination) {
            if (arguments) g_variant_unref(g_variant_ref_sink(arguments));
            return nullptr;
        }
        return g_dbus_connection_call_sync(connection_, destination, path, interface, method, arguments, nullptr,
                                           G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    }

    std::string owner_;
    GDBusConnection* connection_ = nullptr;
};

// GtkShell needs an event sink; this test has no use for its events.
class NoEvents final : public EventSink {
public:
    void emitEvent(std::string_view, const Json&) override {}
};

// Reduces entries to label, visible and enabled, so a whole menu compares in one EXPECT_EQ without
// the item ids.
std::vector<std::tuple<std::string, bool, bool>> summary(const std::vector<MenuEntry>& entries) {
    std::vector<std::tuple<std::string, bool, bool>> out;
    for (const auto& e : entries) out.emplace_back(e.label, e.visible, e.enabled);
    return out;
}

}  // namespace

class DesktopTray : public DesktopTest {};

TEST_F(DesktopTray, AppearsOnTheSessionBusFollowsTheStateAndPassesClicksOn) {
    TempDir runtime;
    auto iconFolder = runtime / "icons";
    std::mutex mu;
    std::vector<std::string> copied;

    TrayCallbacks callbacks;
    // Called by the service when the address item is clicked, while the driver thread polls
    // copied, so both sides take mu.
    callbacks.OnCopyAddress = [&](const std::string& address) {
        std::lock_guard lock(mu);
        copied.push_back(address);
    };
    auto service = std::make_shared<TrayService>(callbacks);
    // The click callback holds only a weak reference, so once the service is gone a click does
    // nothing instead of keeping the service alive.
    std::weak_ptr<TrayService> clicks = service;
    auto presenter = std::make_shared<AppIndicatorPresenter>(iconFolder, [clicks](TrayClick which) {
        if (auto target = clicks.lock()) target->click(which);
    });

    NoEvents events;
    GtkShell shell("about:blank", events);
    Status created = makeError("not created");
    // The presenter is created, and the service started with it, in the loop's start handler. The
    // exit handler stops the service before removing the indicator.
    shell.addLoopHandlers(
        [&] {
            created = presenter->create();
            if (created) service->start(presenter);
        },
        [&] {
            service->stop();
            presenter->remove();
        });

    // What the driver thread saw, checked after the loop.
    std::optional<std::string> iconName, connectedIconName, tooltip;
    std::vector<MenuEntry> firstMenu, connectedMenu;
    bool redrawn = false;
    bool clicked = false;
    std::jthread driver;

    ShellHooks hooks;
    hooks.startup = [&] {
        driver = std::jthread([&] {
            TrayHost host(desktop().busAddress());
            // Waits until the item is found and its menu has every item, so the first reads see
            // the idle state.
            waitUntil([&] { return host.findItem() && host.menu().size() == kTrayItemCount; }, 20s);
            iconName = host.itemProperty("IconName");
            firstMenu = host.menu();

            // Game running plus connected should switch the icon to the connected one and enable
            // the second menu item.
            service->SetGameStatus(true, "Minecraft", 25565);
            service->SetConnectionState(true, "203.0.113.7:27495");
            // Polled because the indicator updates over the bus after the calls return. The size
            // check comes first, so menu[1] is indexed only on a full menu.
            redrawn = waitUntil(
                [&] {
                    auto menu = host.menu();
                    return host.itemProperty("IconName") == (iconFolder / "tarnwick-connected.svg").string() &&
                           menu.size() == kTrayItemCount &&
                           menu[1].enabled;
                },
                20s);
            connectedIconName = host.itemProperty("IconName");
            tooltip = host.itemProperty("Title");
            connectedMenu = host.menu();
            // Clicks the second item, the one that copies the address, and only when the menu is
            // full, so the index is in range.
            if (connectedMenu.size() == kTrayItemCount && host.click(connectedMenu[1].id)) {
                clicked = waitUntil(
                    [&] {
                        std::lock_guard lock(mu);
                        return !copied.empty();
                    },
                    20s);
            }
            // Ends the loop from the driver, which runs the exit handler that stops the service
            // and removes the indicator.
            shell.quit();
        });
    };
    // If the driver hangs, the watchdog ends the loop after 90 s; after a normal run it is told to
    // stop.
    auto watchdog = endLoopAfter(shell, 90s);
    ASSERT_TRUE(shell.run(WindowOptions{"Tray test", 320, 240}, hooks));
    watchdog.request_stop();
    if (driver.joinable()) driver.join();

    ASSERT_TRUE(created) << created.errorText();
    // IconName carries a full path inside iconFolder, not a theme name. The icon files must hold
    // more than 200 bytes each.
    EXPECT_EQ(iconName, (iconFolder / "tarnwick.svg").string());
    for (const char* name : {"tarnwick.svg", "tarnwick-connected.svg"}) {
        EXPECT_GT(std::filesystem::file_size(iconFolder / name), 200u) << name;
    }
    using Summary = std::vector<std::tuple<std::string, bool, bool>>;
    // When idle, both status items are disabled and Disconnect is hidden.
    EXPECT_EQ(summary(firstMenu), (Summary{{"⏹ Minecraft is not running", true, false},
                                           {"⏹ Not connected", true, false},
                                           {"⚡ Quick connect", true, true},
                                           {"❌ Disconnect", false, true},
                                           {"🖥 Open window", true, true},
                                           {"🚪 Quit", true, true}}));
    ASSERT_TRUE(redrawn);
    EXPECT_EQ(connectedIconName, (iconFolder / "tarnwick-connected.svg").string());
    // Title holds the name and the connected address on two lines.
    EXPECT_EQ(tooltip, "Tarnwick\n203.0.113.7:27495");
    // Once connected, Quick connect is hidden, Disconnect is shown and the address item becomes
    // clickable.
    EXPECT_EQ(summary(connectedMenu), (Summary{{"🎮 Minecraft is running :25565", true, false},
                                               {"✅ Connected (click to copy IP)", true, true},
                                               {"⚡ Quick connect", false, true},
                                               {"❌ Disconnect", true, true},
                                               {"🖥 Open window", true, true},
                                               {"🚪 Quit", true, true}}));
    EXPECT_TRUE(clicked);
    std::lock_guard lock(mu);
    // Exactly one copy, carrying the connected address, shows the click reached OnCopyAddress
    // once.
    EXPECT_EQ(copied, std::vector<std::string>{"203.0.113.7:27495"});
}
