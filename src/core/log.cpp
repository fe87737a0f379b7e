#include "core/log.h"

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <ctime>
#include <mutex>
#include <string>
#include <thread>

namespace tarnwick::log {

namespace {

// Lines are collected in memory and written by one flusher thread, so a busy tunnel that logs every frame pays
// for a string append, not for a system call per line. The flusher writes at least every 20 ms.
class Logger {
public:
    Logger() : flusher_([this](std::stop_token stop) { run(stop); }) {}

    ~Logger() {
        flusher_.request_stop();
        wake_.notify_all();
        flusher_.join();
        flush();
    }

    void write(std::string_view message) {
        std::unique_lock lock(mu_);
        if (!quiet_) {
            appendPrefix();
            pending_.append(message);
            pending_.push_back('\n');
            if (pending_.size() > kWakeBytes) wake_.notify_one();
        }
        if (hook_) hook_(message);
    }

    void flush() {
        std::string out;
        {
            std::lock_guard lock(mu_);
            out.swap(pending_);
        }
        writeAll(out);
    }

    std::mutex mu_;
    CaptureScope::Hook hook_;
    bool quiet_ = false;

private:
    static constexpr std::size_t kWakeBytes = 64 * 1024;

    // The date and time prefix changes once a second; it is formatted once per second.
    void appendPrefix() {
        std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
        if (now != prefixTime_) {
            std::tm local{};
            localtime_r(&now, &local);
            char buffer[32];
            std::strftime(buffer, sizeof buffer, "%Y/%m/%d %H:%M:%S ", &local);
            prefix_ = buffer;
            prefixTime_ = now;
        }
        pending_.append(prefix_);
    }

    static void writeAll(const std::string& out) {
        std::size_t done = 0;
        while (done < out.size()) {
            ssize_t n = ::write(STDERR_FILENO, out.data() + done, out.size() - done);
            if (n <= 0) return;
            done += static_cast<std::size_t>(n);
        }
    }

    void run(std::stop_token stop) {
        while (!stop.stop_requested()) {
            {
                std::unique_lock lock(mu_);
                wake_.wait_for(lock, std::chrono::milliseconds(20), [&] { return pending_.size() > kWakeBytes; });
            }
            flush();
        }
    }

    std::string pending_;
    std::string prefix_;
    std::time_t prefixTime_ = 0;
    std::condition_variable wake_;
    std::jthread flusher_;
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
