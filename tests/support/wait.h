#pragma once
// Waits for something another thread or process does. The bound only keeps a broken test from hanging; no test
// asserts how long anything took.

#include <chrono>
#include <thread>

namespace tarnwick::testing {

template <typename Predicate>
bool waitUntil(Predicate&& done, std::chrono::milliseconds bound = std::chrono::seconds(20)) {
    auto deadline = std::chrono::steady_clock::now() + bound;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

}  // namespace tarnwick::testing
