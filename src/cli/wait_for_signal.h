#pragma once
// Waits for SIGINT or SIGTERM (blocked in every thread by main) or for `stop`.

#include <stop_token>

namespace tarnwick::cli {

// True when a termination signal arrived, false when `stop` was requested.
bool waitForTerminationSignal(std::stop_token stop);

}  // namespace tarnwick::cli
