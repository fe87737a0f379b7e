#include "cli/wait_for_signal.h"

#include <atomic>
#include <csignal>
#include <ctime>

namespace tarnwick::cli {

namespace {

// Set by the handler when a signal reached a thread that does not block it. A signal handler can only reach
// static storage, and a lock-free atomic is safe to write from one.
std::atomic<int> caughtSignal{0};
static_assert(std::atomic<int>::is_always_lock_free);

void recordSignal(int signal) { caughtSignal.store(signal); }

sigset_t terminationSignals() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    return signals;
}

}  // namespace

void routeTerminationSignals() {
    sigset_t signals = terminationSignals();
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    struct sigaction action {};
    action.sa_handler = recordSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

bool waitForTerminationSignal(std::stop_token stop) {
    sigset_t signals = terminationSignals();
    timespec tick{0, 100'000'000};
    while (!stop.stop_requested()) {
        if (sigtimedwait(&signals, nullptr, &tick) > 0) return true;
        if (caughtSignal.exchange(0) != 0) return true;
    }
    return false;
}

}  // namespace tarnwick::cli
