/*
 * Draws the tray with an Ayatana application indicator. create writes the built-in SVG icons into
 * the icon folder, builds a GTK menu with one item per tray entry plus separators, and hands that
 * menu to a new indicator. apply posts a task to the window thread, where show copies a TrayView
 * onto the icon, the title and each item's label, tooltip, visibility and sensitivity. Clickable
 * items carry a heap ItemClick that routes activation to the stored onClick. Impl is shared, so a
 * queued apply task keeps it alive after the presenter goes, and show is skipped once destroy has
 * cleared the indicator.
 */
#include "tray/linux/appindicator_presenter.h"

#include "core/file_io.h"
#include "core/log.h"
#include "platform/app_icons.h"
#include "platform/linux/gtk_thread.h"

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include <array>
#include <optional>
#include <string>

namespace tarnwick::tray {

// iconFolder and onClick are set once in the constructor, before create or apply can run.
struct AppIndicatorPresenter::Impl {
    std::filesystem::path iconFolder;
    std::function<void(TrayClick)> onClick;

    // Window thread only.
    AppIndicator* indicator = nullptr;
    GtkWidget* menu = nullptr;
    // Indexed by the numeric value of TrayItem. create fills it in enum order, and destroy resets
    // it to null.
    std::array<GtkWidget*, kTrayItemCount> items{};

    void show(const TrayView& view);
    void destroy();
};

namespace {

using Impl = AppIndicatorPresenter::Impl;

// The payload of one item's activate signal: the Impl to call and the click to report. The signal
// connection owns it, and freeItemClick deletes it.
struct ItemClick {
    Impl* impl;
    TrayClick click;
};

void onItemActivate(GtkMenuItem*, gpointer data) {
    auto* item = static_cast<ItemClick*>(data);
    if (item->impl->onClick) item->impl->onClick(item->click);
}

// The destroy-notify for g_signal_connect_data. Adopting the pointer into a unique_ptr deletes it
// when the scope ends.
void freeItemClick(gpointer data, GClosure*) { std::unique_ptr<ItemClick> owned(static_cast<ItemClick*>(data)); }

// The entries that do something when clicked; the game status only informs.
std::optional<TrayClick> clickOf(TrayItem item) {
    // GameStatus yields nothing, so create connects no handler to it. Every other enumerator maps
    // to its TrayClick.
    switch (item) {
        case TrayItem::GameStatus:
            return std::nullopt;
        case TrayItem::ConnectionStatus:
            return TrayClick::Status;
        case TrayItem::QuickConnect:
            return TrayClick::QuickConnect;
        case TrayItem::Disconnect:
            return TrayClick::Disconnect;
        case TrayItem::OpenWindow:
            return TrayClick::OpenWindow;
        case TrayItem::Quit:
            return TrayClick::Quit;
    }
    // Reached only for a value that matches none of the named enumerators.
    return std::nullopt;
}

// A separator follows these entries.
bool separatorAfter(TrayItem item) {
    // With the six entries, this gives the layout: game status, separator, connection, separator,
    // quick connect and disconnect, separator, open window, separator, quit.
    return item == TrayItem::GameStatus || item == TrayItem::ConnectionStatus || item == TrayItem::Disconnect ||
           item == TrayItem::OpenWindow;
}

std::string iconFile(const std::filesystem::path& folder, std::string_view name) {
    // For example, folder /x/icons and name n give /x/icons/n.svg. Both create and show pass this
    // full path to the indicator.
    return (folder / (std::string(name) + ".svg")).string();
}

Status writeIcons(const std::filesystem::path& folder) {
    // The folder gets owner-only permissions. A failure is returned unchanged.
    if (auto made = fileio::createDirectories(folder, std::filesystem::perms::owner_all); !made) return made;
    for (std::string_view name : {kAppIconName, kConnectedIconName}) {
        std::string_view svg = embeddedIcon(name);
        // An empty embedded icon counts as missing, so create fails before any widget exists.
        if (svg.empty()) return errorf("icon {} is not built in", name);
        std::filesystem::path file = iconFile(folder, name);
        // Each file is written atomically with owner read and write only. The first failure ends
        // the loop and is wrapped with the file's path.
        if (auto failed = fileio::writeFileAtomic(
                file, svg, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write)) {
            return wrapError("write " + file.string(), failed->cause);
        }
    }
    return {};
}

}  // namespace

void Impl::show(const TrayView& view) {
    // The connected icon is used for TrayIcon::Connected and the app icon otherwise. The tooltip
    // text also goes in as the icon's description.
    std::string icon = iconFile(iconFolder, view.icon == TrayIcon::Connected ? kConnectedIconName : kAppIconName);
    app_indicator_set_icon_full(indicator, icon.c_str(), view.tooltip.c_str());
    // Tray hosts show the title as the icon's tooltip.
    app_indicator_set_title(indicator, view.tooltip.c_str());
    // view.items and items share the TrayItem order, so index i pairs a view entry with the widget
    // that create made for it.
    for (std::size_t i = 0; i < kTrayItemCount; ++i) {
        const auto& entry = view.items[i];
        GtkWidget* item = items[i];
        gtk_menu_item_set_label(GTK_MENU_ITEM(item), entry.title.c_str());
        gtk_widget_set_tooltip_text(item, entry.tooltip.c_str());
        gtk_widget_set_visible(item, entry.visible ? TRUE : FALSE);
        gtk_widget_set_sensitive(item, entry.enabled ? TRUE : FALSE);
    }
}

void Impl::destroy() {
    if (indicator) {
        // The indicator is made passive first to take it off the panel, then released.
        app_indicator_set_status(indicator, APP_INDICATOR_STATUS_PASSIVE);
        g_object_unref(indicator);
        indicator = nullptr;
    }
    if (menu) {
        // This destroys the menu along with its items. The unref then drops the reference that
        // create took with g_object_ref_sink.
        gtk_widget_destroy(menu);
        g_object_unref(menu);
        menu = nullptr;
        // Clears the item pointers so that nothing refers to destroyed widgets.
        items.fill(nullptr);
    }
}

AppIndicatorPresenter::AppIndicatorPresenter(std::filesystem::path iconFolder, std::function<void(TrayClick)> onClick)
    : impl_(std::make_shared<Impl>()) {
    impl_->iconFolder = std::move(iconFolder);
    impl_->onClick = std::move(onClick);
}

// Removing here means destruction must run where remove may run: on the window thread, or after
// its loop has ended.
AppIndicatorPresenter::~AppIndicatorPresenter() { remove(); }

Status AppIndicatorPresenter::create() {
    // A second create while an indicator exists does nothing and reports success.
    if (impl_->indicator) return {};
    // The icons are written before any widget is made, so a write failure leaves nothing to clean
    // up.
    if (auto written = writeIcons(impl_->iconFolder); !written) return wrapError("tray icons", written.error());

    // Our own reference: the indicator lets go of the menu when it goes.
    impl_->menu = GTK_WIDGET(g_object_ref_sink(gtk_menu_new()));
    // Items are made in enum order, so items[i] is TrayItem i. Labels start empty until the first
    // show.
    for (std::size_t i = 0; i < kTrayItemCount; ++i) {
        auto which = static_cast<TrayItem>(i);
        GtkWidget* item = gtk_menu_item_new_with_label("");
        if (auto click = clickOf(which)) {
            // release hands ownership to the signal, which calls freeItemClick when the connection
            // goes away.
            auto data = std::make_unique<ItemClick>(ItemClick{impl_.get(), *click});
            g_signal_connect_data(item, "activate", G_CALLBACK(onItemActivate), data.release(), freeItemClick,
                                  GConnectFlags(0));
        }
        gtk_menu_shell_append(GTK_MENU_SHELL(impl_->menu), item);
        gtk_widget_show(item);
        impl_->items[i] = item;
        if (separatorAfter(which)) {
            GtkWidget* separator = gtk_separator_menu_item_new();
            gtk_menu_shell_append(GTK_MENU_SHELL(impl_->menu), separator);
            gtk_widget_show(separator);
        }
    }

    // Icons by their file, not by a theme folder: without a tray host the indicator falls back to a status icon,
    // and its handling of an extra theme folder reads past the theme's search path.
    impl_->indicator = app_indicator_new("tarnwick", iconFile(impl_->iconFolder, kAppIconName).c_str(),
                                         APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
    app_indicator_set_menu(impl_->indicator, GTK_MENU(impl_->menu));
    // ACTIVE puts the icon on the panel; destroy sets it to PASSIVE again.
    app_indicator_set_status(impl_->indicator, APP_INDICATOR_STATUS_ACTIVE);
    return {};
}

void AppIndicatorPresenter::remove() { impl_->destroy(); }

void AppIndicatorPresenter::apply(const TrayView& view) {
    // The view is copied and the shared Impl captured, so the posted task stays valid after the
    // caller's view or the presenter is gone. If remove ran first, the task finds no indicator and
    // does nothing.
    gtk::runOnWindowThread([impl = impl_, view] {
        if (impl->indicator) impl->show(view);
    });
}

}  // namespace tarnwick::tray
