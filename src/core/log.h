#pragma once
// The process-wide logger: one line per message on standard error, prefixed with date and time; lines are
// buffered briefly and written in batches. Every message
// starts with its component tag ("[APP]", "[REGION]"); there are no levels and no log file. Tests capture lines
// through a CaptureScope.

#include <fmt/format.h>

#include <functional>
#include <string>
#include <string_view>
#include <utility>

namespace tarnwick::log {

void write(std::string_view message);

template <typename... Args>
void logf(fmt::format_string<Args...> format, Args&&... args) {
    write(fmt::format(format, std::forward<Args>(args)...));
}

// While alive, every message (without the time prefix) is also handed to the hook. Scopes nest; the newest wins.
class CaptureScope {
public:
    using Hook = std::function<void(std::string_view message)>;
    explicit CaptureScope(Hook hook);
    ~CaptureScope();
    CaptureScope(const CaptureScope&) = delete;
    CaptureScope& operator=(const CaptureScope&) = delete;

private:
    Hook previous_;
};

// Writes out what is buffered; called before the process exits or hands over to another program.
void flush();

// Silences standard error output (the capture hook still sees every line); for benchmarks and noisy tests.
void setQuiet(bool quiet);

}  // namespace tarnwick::log

namespace tarnwick {
using log::logf;
}
