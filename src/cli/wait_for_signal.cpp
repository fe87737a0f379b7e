#include "cli/wait_for_signal.h"

#include <csignal>
#include <ctime>

namespace tarnwick::cli {

bool waitForTerminationSignal(std::stop_token stop) {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    timespec tick{0, 100'000'000};
    while (!stop.stop_requested()) {
        if (sigtimedwait(&signals, nullptr, &tick) > 0) return true;
    }
    return false;
}

}  // namespace tarnwick::cli
