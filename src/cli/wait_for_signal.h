#pragma once
// Waits for SIGINT or SIGTERM or for `stop`. main blocks both signals before it starts any thread, so the waiting
// thread takes them; a thread that a shared library started before main (WebKit's JavaScript engine does) has them
// unblocked, and a signal delivered there is caught by a handler that only records it.

#include <stop_token>

namespace tarnwick::cli {

// Blocks SIGINT and SIGTERM in the calling thread (and the threads it starts from now on) and installs the
// recording handler. Called first thing in main.
void routeTerminationSignals();

// True when a termination signal arrived, false when `stop` was requested.
bool waitForTerminationSignal(std::stop_token stop);

}  // namespace tarnwick::cli
