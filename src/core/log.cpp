#include "core/log.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>

namespace tarnwick::log {

namespace {

struct Logger {
    std::mutex mu;
    CaptureScope::Hook hook;
    bool quiet = false;
};

Logger& logger() {
    static Logger instance;
    return instance;
}

std::string timePrefix() {
    auto now = std::chrono::system_clock::now();
    std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&seconds, &local);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y/%m/%d %H:%M:%S ", &local);
    return buffer;
}

}  // namespace

void write(std::string_view message) {
    std::string line = timePrefix();
    line.append(message);
    line.push_back('\n');
    auto& l = logger();
    std::lock_guard lock(l.mu);
    if (!l.quiet) std::fwrite(line.data(), 1, line.size(), stderr);
    if (l.hook) l.hook(message);
}

CaptureScope::CaptureScope(Hook hook) {
    auto& l = logger();
    std::lock_guard lock(l.mu);
    previous_ = std::exchange(l.hook, std::move(hook));
}

CaptureScope::~CaptureScope() {
    auto& l = logger();
    std::lock_guard lock(l.mu);
    l.hook = std::move(previous_);
}

void setQuiet(bool quiet) {
    auto& l = logger();
    std::lock_guard lock(l.mu);
    l.quiet = quiet;
}

}  // namespace tarnwick::log
