#include "core/log.h"

#include "core/log_writer.h"

#include <unistd.h>

#include <mutex>

namespace tarnwick::log {

namespace {

// The process's one logger: the capture hook and the quiet switch in front of a bounded writer to standard error.
class Logger {
public:
    void write(std::string_view message) {
        // One lock around both keeps the captured order the written order.
        std::lock_guard lock(mu_);
        if (!quiet_) output_.append(message);
        if (hook_) hook_(message);
    }

    void flush() { output_.flush(); }

    using Hook = CaptureScope::Hook;
    std::mutex mu_;
    Hook hook_;
    bool quiet_ = false;

private:
    LogWriter output_{STDERR_FILENO, LogWriter::Limits{}};
};

Logger& logger() {
    static Logger instance;
    return instance;
}

}  // namespace

void write(std::string_view message) { logger().write(message); }

void flush() { logger().flush(); }

CaptureScope::CaptureScope(Hook hook) {
    auto& l = logger();
    std::lock_guard lock(l.mu_);
    previous_ = std::exchange(l.hook_, std::move(hook));
}

CaptureScope::~CaptureScope() {
    auto& l = logger();
    std::lock_guard lock(l.mu_);
    l.hook_ = std::move(previous_);
}

void setQuiet(bool quiet) {
    auto& l = logger();
    std::lock_guard lock(l.mu_);
    l.quiet_ = quiet;
}

}  // namespace tarnwick::log
