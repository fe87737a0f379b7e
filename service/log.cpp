/*
 * Writes one line per message to standard error, stamped with local date and time and serialized
 * by a mutex.
 */
#include "log.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>

namespace tarnwickd {

void logLine(std::string_view message) {
    static std::mutex mu;
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S", &local);
    // The stamp is formatted before locking; the lock covers only the write, so lines from
    // different threads do not interleave.
    std::lock_guard lock(mu);
    std::fprintf(stderr, "%s %.*s\n", stamp, static_cast<int>(message.size()), message.data());
}

}  // namespace tarnwickd
