/*
 * Queues work onto the thread that owns GLib's default main context: each job is boxed on the heap
 * and handed to an idle source that runs it once and frees it through its destroy notifier.
 */
#include "platform/linux/gtk_thread.h"

#include <glib.h>

#include <memory>

namespace tarnwick::gtk {

namespace {

using Work = std::function<void()>;

gboolean runQueued(gpointer data) {
    (*static_cast<Work*>(data))();
    return G_SOURCE_REMOVE;
}

void freeQueued(gpointer data) { std::unique_ptr<Work> owned(static_cast<Work*>(data)); }

}  // namespace

bool onWindowThread() { return g_main_context_is_owner(g_main_context_default()); }

void postToWindowThread(std::function<void()> work) {
    auto owned = std::make_unique<Work>(std::move(work));
    g_idle_add_full(G_PRIORITY_DEFAULT, runQueued, owned.release(), freeQueued);
}

void runOnWindowThread(std::function<void()> work) {
    if (onWindowThread())
        work();
    else
        postToWindowThread(std::move(work));
}

void drainWindowThread() {
    GMainContext* context = g_main_context_default();
    // Fails, draining nothing, while another thread still owns the context.
    if (!g_main_context_acquire(context)) return;
    // At most 100 non-blocking rounds, so work that keeps queueing more cannot hold this here.
    for (int round = 0; round < 100 && g_main_context_pending(context); ++round)
        g_main_context_iteration(context, FALSE);
    g_main_context_release(context);
}

}  // namespace tarnwick::gtk
