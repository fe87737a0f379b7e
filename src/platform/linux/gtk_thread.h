#pragma once
// GTK may only be touched on the thread that runs its loop (the window thread). Work from other threads is queued
// onto that loop; the queued work is owned by the loop's source and freed whether it ran or not.

#include <functional>

namespace tarnwick::gtk {

// True on the window thread while its loop runs.
bool onWindowThread();

// Queues `work` for the window thread; it runs once the loop runs (never, when the loop has ended for good).
void postToWindowThread(std::function<void()> work);

// Runs `work` at once on the window thread, else queues it.
void runOnWindowThread(std::function<void()> work);

// Runs what is still queued, so that no queued work is left behind; for the end of the window's life, after its
// loop has returned (work that finds the window gone does nothing).
void drainWindowThread();

}  // namespace tarnwick::gtk
