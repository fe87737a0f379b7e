/*
 * Runs the client's window on GTK: one top-level window holding a WebKit view of the interface
 * page, with navigations checked, and file choosers and the clipboard offered to other threads.
 * GtkShell::run builds the window on the calling thread, which becomes the window thread, then
 * runs gtk_main. When the loop ends it runs the exit handlers and the shutdown hook before
 * destroying the window. Other threads reach the window by posting closures to that thread; calls
 * that need an answer go through Impl::ask, which blocks until the window thread replies or the
 * loop ends. Impl is shared, so posted closures keep it alive even past the GtkShell.
 */
#include "platform/linux/gtk_shell.h"

#include "core/log.h"
#include "core/text.h"
#include "platform/app_icons.h"
#include "platform/linux/gtk_thread.h"
#include "platform/open_url.h"
#include "platform/window_navigation.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace tarnwick {

namespace {

// A GLib pointer released with its own free function.
template <typename T, void (*Free)(T*)>
struct GFreer {
    void operator()(T* p) const { Free(p); }
};
using GCharPtr = std::unique_ptr<gchar, GFreer<gchar, [](gchar* p) { g_free(p); }>>;
using GErrorPtr = std::unique_ptr<GError, GFreer<GError, g_error_free>>;

// Data handed to a GLib signal: owned by the connection and freed with it.
template <typename T>
void freeSignalData(gpointer data, GClosure*) {
    // Taking ownership deletes the data when GLib tears down the signal connection, which calls
    // this as its destroy notifier.
    std::unique_ptr<T> owned(static_cast<T*>(data));
}

bool developerToolsWanted() {
    const char* value = std::getenv("TARNWICK_DEVTOOLS");
    // Developer extras are on only when the variable is exactly "1"; a value such as "true" leaves
    // them off.
    return value && std::string_view(value) == "1";
}

// The application icon at a size window managers pick from; nothing when the SVG loader is missing.
GdkPixbuf* loadAppIcon(int size) {
    std::string_view svg = embeddedIcon(kAppIconName);
    GError* rawError = nullptr;
    // No loader for the "svg" type means GdkPixbuf has no SVG module; rawError then says why, if
    // it was set.
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("svg", &rawError);
    if (!loader) {
        GErrorPtr error(rawError);
        logf("[SHELL] No window icon: {}", error ? error->message : "no SVG loader");
        return nullptr;
    }
    // The SVG is rendered straight at the requested size, e.g. 128 by 128 from build().
    gdk_pixbuf_loader_set_size(loader, size, size);
    bool written = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(svg.data()), svg.size(), &rawError);
    // Close runs even after a failed write so the loader finishes, but it reports into rawError
    // only when the write left it unset, since a GError must not be overwritten.
    written = gdk_pixbuf_loader_close(loader, written ? &rawError : nullptr) && written;
    GErrorPtr error(rawError);
    GdkPixbuf* pixbuf = written ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
    // The loader owns the pixbuf, so a reference is taken before the loader is released.
    if (pixbuf)
        g_object_ref(pixbuf);
    else
        logf("[SHELL] No window icon: {}", error ? error->message : "unreadable picture");
    g_object_unref(loader);
    return pixbuf;
}

// Windows-style filters may list several patterns ("*.exe;*.bat").
void addFilters(GtkFileChooser* chooser, const std::vector<FileFilter>& filters) {
    for (const auto& filter : filters) {
        GtkFileFilter* gtkFilter = gtk_file_filter_new();
        // Without a display name, the raw pattern list names the filter.
        gtk_file_filter_set_name(gtkFilter,
                                 filter.displayName.empty() ? filter.pattern.c_str() : filter.displayName.c_str());
        // For example, "*.exe; *.bat" becomes "*.exe" and "*.bat"; empty pieces from doubled or
        // trailing separators are skipped.
        for (const auto& pattern : text::split(filter.pattern, ';')) {
            std::string trimmed = text::trim(pattern);
            if (!trimmed.empty()) gtk_file_filter_add_pattern(gtkFilter, trimmed.c_str());
        }
        gtk_file_chooser_add_filter(chooser, gtkFilter);  // takes the floating reference
    }
}

}  // namespace

// Window state shared by GtkShell and the closures posted to the window thread;
// enable_shared_from_this lets ask() keep it alive while a request is queued.
struct GtkShell::Impl : std::enable_shared_from_this<GtkShell::Impl> {
    Impl(std::string pageURL, EventSink& sink) : url(std::move(pageURL)), events(sink) {}

    using PathReply = std::function<void(Result<std::string>)>;

    const std::string url;
    EventSink& events;

    // Window thread only.
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
    ShellHooks hooks;
    // Ready and exit callbacks: run() posts each ready one as the loop starts and calls each exit
    // one after the loop ends.
    std::vector<std::pair<std::function<void()>, std::function<void()>>> loopHandlers;
    // Set by run(); ask() compares against it to refuse waiting on its own thread.
    std::thread::id windowThread;

    // Callers waiting for the window thread; `answering` is true while the loop will still answer them.
    std::mutex mu;
    std::condition_variable answered;
    bool answering = false;

    void build(const WindowOptions& options);
    void destroyWindow();
    // The user's close, or quit(): the start hook's beforeClose decides.
    void requestClose();

    // Runs `start` on the window thread, which answers through the reply it is given, and waits for the answer.
    template <typename T>
    Result<T> ask(std::function<void(std::function<void(Result<T>)>)> start);

    void choosePath(GtkFileChooserAction action, const std::string& title, const std::vector<FileFilter>& filters,
                    PathReply reply);
};

namespace {

using Impl = GtkShell::Impl;

// Returning TRUE stops GTK from destroying the window; requestClose may end the loop instead,
// after which run() hides and destroys it.
gboolean onDeleteEvent(GtkWidget*, GdkEvent*, gpointer data) {
    static_cast<Impl*>(data)->requestClose();
    return TRUE;  // the window goes only when the loop has ended
}

void onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer) {
    if (event == WEBKIT_LOAD_FINISHED) logf("[SHELL] Interface loaded");
}

gboolean onLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar*, GError* error, gpointer) {
    // The address is not logged: it carries the bridge's secret.
    logf("[SHELL] Interface failed to load: {}", error ? error->message : "unknown error");
    // FALSE lets other handlers and WebKit's default handling of the failure run as well.
    return FALSE;
}

void onWebProcessTerminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer) {
    logf("[SHELL] The page's process ended ({}); reloading",
         reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "memory limit" : "crashed");
    // The same page is reloaded, so the interface comes back whatever ended its process.
    webkit_web_view_reload(view);
}

gboolean onDecidePolicy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                        gpointer data) {
    // Response decisions about received resources are left to WebKit; only navigations and
    // new-window requests are checked.
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
        type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        return FALSE;
    }
    auto* impl = static_cast<Impl*>(data);
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const char* uri = webkit_uri_request_get_uri(request);
    bool newWindow = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
    // chooseNavigation judges the target against the interface's own address, whether a user
    // gesture caused it, and whether it asked for a new window.
    switch (chooseNavigation(impl->url, uri ? uri : "", webkit_navigation_action_is_user_gesture(action), newWindow)) {
        case NavigationChoice::Load:
            if (!newWindow) return FALSE;  // WebKit's default: load it here
            // A new-window request that would be loaded becomes a load in this view, since
            // onCreate never makes a second window.
            webkit_policy_decision_ignore(decision);
            webkit_web_view_load_request(view, request);  // the one window shows it
            return TRUE;
        case NavigationChoice::OpenInBrowser:
            webkit_policy_decision_ignore(decision);
            if (auto opened = openBrowser(uri); !opened)
                logf("[SHELL] Could not open a link in the browser: {}", opened.errorText());
            return TRUE;
        case NavigationChoice::Refuse:
            webkit_policy_decision_ignore(decision);
            logf("[SHELL] A page tried to leave the interface; refused");
            return TRUE;
    }
    // Reached only for a NavigationChoice value outside the three cases; FALSE leaves the decision
    // to WebKit.
    return FALSE;
}

// New windows are decided by the policy above; a view that asks anyway gets none.
GtkWidget* onCreate(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

// Boxes the reply so it can travel as GLib signal data; freeSignalData deletes it with the
// connection.
struct ChooserReply {
    Impl::PathReply reply;
};

void onChooserResponse(GtkNativeDialog* dialog, gint response, gpointer data) {
    std::string path;
    // Cancelling or dismissing the chooser replies with an empty path, not an error.
    if (response == GTK_RESPONSE_ACCEPT) {
        // The filename is a newly allocated copy that GCharPtr frees with g_free.
        GCharPtr file(gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog)));
        if (file) path = file.get();
    }
    static_cast<ChooserReply*>(data)->reply(std::move(path));
    g_object_unref(dialog);  // the chooser's own reference from choosePath; the reply goes with it
}

}  // namespace

void Impl::build(const WindowOptions& options) {
    // The dark-theme preference is a process-wide GTK setting and is applied before the window is
    // created.
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", options.darkTheme ? TRUE : FALSE,
                 nullptr);

    window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), options.title.c_str());
    // A width or height of zero or less falls back to 1024 by 768.
    gtk_window_set_default_size(GTK_WINDOW(window), options.width > 0 ? options.width : 1024,
                                options.height > 0 ? options.height : 768);
    gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
    if (GdkPixbuf* icon = loadAppIcon(128)) {
        gtk_window_set_icon(GTK_WINDOW(window), icon);
        // gtk_window_set_icon takes its own reference, so the one loadAppIcon returned is dropped.
        g_object_unref(icon);
    }
    g_signal_connect(window, "delete-event", G_CALLBACK(onDeleteEvent), this);

    // Nothing the page stores (the bridge's cookie among it) is written to disk.
    WebKitWebContext* context = webkit_web_context_new_ephemeral();
    view = WEBKIT_WEB_VIEW(webkit_web_view_new_with_context(context));
    g_object_unref(context);  // the view keeps it

    WebKitSettings* settings = webkit_web_view_get_settings(view);
    bool devtools = developerToolsWanted();
    webkit_settings_set_enable_developer_extras(settings, devtools ? TRUE : FALSE);
    if (devtools) logf("[SHELL] Developer tools enabled");
    // Script cannot open windows without a user gesture.
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);

    const auto& c = options.background;
    // Colour components from 0 to 255 map to GDK's 0.0 to 1.0, e.g. 128 becomes about 0.502.
    GdkRGBA background{c.r / 255.0, c.g / 255.0, c.b / 255.0, c.a / 255.0};
    webkit_web_view_set_background_color(view, &background);

    g_signal_connect(view, "decide-policy", G_CALLBACK(onDecidePolicy), this);
    g_signal_connect(view, "create", G_CALLBACK(onCreate), this);
    g_signal_connect(view, "load-changed", G_CALLBACK(onLoadChanged), this);
    g_signal_connect(view, "load-failed", G_CALLBACK(onLoadFailed), this);
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(onWebProcessTerminated), this);

    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    webkit_web_view_load_uri(view, url.c_str());
    gtk_widget_show_all(window);
}

void Impl::destroyWindow() {
    if (!window) return;
    gtk_widget_destroy(window);  // the view goes with it
    // Both pointers are cleared so queued closures that test window do nothing, and a second call
    // returns early.
    window = nullptr;
    view = nullptr;
}

void Impl::requestClose() {
    if (!window) return;
    // With no beforeClose hook the close always goes ahead; a hook returning true keeps the window
    // and the loop running.
    bool keepOpen = hooks.beforeClose && hooks.beforeClose();
    // Ending gtk_main returns control to run(), which does the teardown.
    if (!keepOpen) gtk_main_quit();
}

template <typename T>
Result<T> Impl::ask(std::function<void(std::function<void(Result<T>)>)> start) {
    // The answer comes from a closure queued on the window thread, so waiting there would never
    // return.
    if (std::this_thread::get_id() == windowThread) {
        return makeError("the window thread cannot wait for itself");
    }
    // Shared so that an answer arriving after the caller has given up still has somewhere to go.
    auto answer = std::make_shared<std::optional<Result<T>>>();
    {
        std::lock_guard lock(mu);
        // Before run() has built the window, or after the loop has ended, nothing would answer, so
        // the request fails at once.
        if (!answering) return makeError("the window is not open");
    }
    auto self = shared_from_this();
    auto deliver = [self, answer](Result<T> result) {
        std::lock_guard lock(self->mu);
        // Only the first answer counts; any later call of the reply is ignored.
        if (!answer->has_value()) answer->emplace(std::move(result));
        self->answered.notify_all();
    };
    // The closure holds self, keeping Impl alive until it runs even if the GtkShell has gone.
    gtk::postToWindowThread([self, deliver, start = std::move(start)] {
        // The window may have been destroyed between posting and running.
        if (!self->window) return deliver(makeError("the window is closed"));
        start(deliver);
    });
    std::unique_lock lock(mu);
    // Wakes on an answer, or when run() clears answering after gtk_main returns; a closure still
    // queued then no longer holds up the caller.
    answered.wait(lock, [&] { return answer->has_value() || !answering; });
    if (answer->has_value()) return std::move(**answer);
    return makeError("the window closed before answering");
}

void Impl::choosePath(GtkFileChooserAction action, const std::string& title, const std::vector<FileFilter>& filters,
                      PathReply reply) {
    // The dialog's initial reference lives until onChooserResponse drops it; the reply is called
    // from there, so choosePath returns before the user picks.
    GtkFileChooserNative* dialog =
        gtk_file_chooser_native_new(title.c_str(), GTK_WINDOW(window), action,
                                    action == GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER ? "_Select" : "_Open", "_Cancel");
    addFilters(GTK_FILE_CHOOSER(dialog), filters);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    auto data = std::make_unique<ChooserReply>(ChooserReply{std::move(reply)});
    // From here GLib owns the ChooserReply and frees it with the connection, when the dialog is
    // finalised.
    g_signal_connect_data(dialog, "response", G_CALLBACK(onChooserResponse), data.release(),
                          freeSignalData<ChooserReply>, GConnectFlags(0));
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

// gtk_init_check both initialises GTK and reports whether a display could be opened.
bool gtkDisplayAvailable() { return gtk_init_check(nullptr, nullptr); }

GtkShell::GtkShell(std::string url, EventSink& events) : impl_(std::make_shared<Impl>(std::move(url), events)) {}

// Destroying the window first leaves queued closures that test window with nothing to do.
GtkShell::~GtkShell() {
    impl_->destroyWindow();
    gtk::drainWindowThread();
}

// Pairs added after run() has started get their exit callback but never their ready one.
void GtkShell::addLoopHandlers(std::function<void()> ready, std::function<void()> exit) {
    impl_->loopHandlers.emplace_back(std::move(ready), std::move(exit));
}

Status GtkShell::run(const WindowOptions& options, ShellHooks hooks) {
    if (!gtkDisplayAvailable()) return makeError("cannot open the display");
    // The calling thread becomes the window thread; the GTK calls posted from other threads all
    // run on it.
    impl_->windowThread = std::this_thread::get_id();
    impl_->hooks = std::move(hooks);
    impl_->build(options);
    {
        std::lock_guard lock(impl_->mu);
        // Set only once the window exists, so callers of ask() before this fail at once instead of
        // waiting.
        impl_->answering = true;
    }
    logf("[SHELL] Window opened: {}", options.title);
    if (impl_->hooks.startup) impl_->hooks.startup();
    for (auto& [ready, exit] : impl_->loopHandlers) {
        // Ready callbacks are queued, so they run inside the loop, after startup has returned.
        if (ready) gtk::postToWindowThread(ready);
    }

    gtk_main();

    {
        std::lock_guard lock(impl_->mu);
        // Cleared and broadcast so that every caller blocked in ask() returns with an error
        // instead of waiting forever.
        impl_->answering = false;
    }
    impl_->answered.notify_all();
    // Hidden at once but kept until the exit handlers and the shutdown hook have run, so they
    // still find it.
    if (impl_->window) gtk_widget_hide(impl_->window);
    for (auto& [ready, exit] : impl_->loopHandlers) {
        if (exit) exit();
    }
    if (impl_->hooks.shutdown) impl_->hooks.shutdown();
    impl_->destroyWindow();
    gtk::drainWindowThread();
    logf("[SHELL] Window closed");
    return {};
}

void GtkShell::emitEvent(std::string_view name, const Json& payload) { impl_->events.emitEvent(name, payload); }

// These run on the window thread through runOnWindowThread and do nothing once the window is gone.
void GtkShell::showWindow() {
    gtk::runOnWindowThread([impl = impl_] {
        if (impl->window) gtk_window_present(GTK_WINDOW(impl->window));
    });
}

void GtkShell::hideWindow() {
    gtk::runOnWindowThread([impl = impl_] {
        if (impl->window) gtk_widget_hide(impl->window);
    });
}

void GtkShell::maximiseWindow() {
    gtk::runOnWindowThread([impl = impl_] {
        if (impl->window) gtk_window_maximize(GTK_WINDOW(impl->window));
    });
}

void GtkShell::setAlwaysOnTop(bool onTop) {
    gtk::runOnWindowThread([impl = impl_, onTop] {
        if (impl->window) gtk_window_set_keep_above(GTK_WINDOW(impl->window), onTop ? TRUE : FALSE);
    });
}

void GtkShell::quit() {
    // Queued even on the window thread: the close may end the loop, which must not happen inside a caller's
    // signal handler.
    gtk::postToWindowThread([impl = impl_] { impl->requestClose(); });
}

// Ends the loop directly, skipping requestClose and its beforeClose hook.
void GtkShell::terminate() {
    gtk::postToWindowThread([impl = impl_] {
        if (impl->window) gtk_main_quit();
    });
}

// Blocks the calling thread until the user picks or cancels, and a cancel gives an empty string;
// the raw impl pointer stays valid because ask() holds Impl alive.
Result<std::string> GtkShell::chooseFile(const OpenFileOptions& options) {
    return impl_->ask<std::string>([impl = impl_.get(), options](Impl::PathReply reply) {
        impl->choosePath(GTK_FILE_CHOOSER_ACTION_OPEN, options.title, options.filters, std::move(reply));
    });
}

Result<std::string> GtkShell::chooseFolder(const std::string& title) {
    return impl_->ask<std::string>([impl = impl_.get(), title](Impl::PathReply reply) {
        impl->choosePath(GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, title, {}, std::move(reply));
    });
}

Status GtkShell::setClipboardText(const std::string& text) {
    // The clipboard is set on the window thread while the caller waits for the result.
    return impl_->ask<void>([text](std::function<void(Status)> reply) {
        GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
        if (!clipboard) return reply(makeError("no clipboard on this display"));
        // Passing the size makes GTK copy exactly text.size() bytes.
        gtk_clipboard_set_text(clipboard, text.c_str(), static_cast<gint>(text.size()));
        reply(Status{});
    });
}

}  // namespace tarnwick
