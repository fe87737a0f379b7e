#pragma once
// The logger's output side: lines wait in memory and one thread of the writer's own hands them to a descriptor,
// so a busy tunnel that logs every frame pays for a string append, not for a system call per line.
//
// What waits is bounded. When the descriptor takes nothing (a terminal paused with Ctrl-S, a pipe nobody reads),
// new lines are dropped once `maxWaiting` bytes wait, and one notice in the output, where they would have been,
// says how many were dropped. No caller ever waits on the descriptor itself: append never does, and flush and the
// destructor give up after `flushWait`.

#include <chrono>
#include <condition_variable>
#include <stop_token>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace tarnwick::log {

class LogWriter {
public:
    struct Limits {
        std::size_t maxWaiting = std::size_t{4} << 20;
        std::chrono::milliseconds flushWait{2000};
    };

    LogWriter(int fd, Limits limits);
    ~LogWriter();
    LogWriter(const LogWriter&) = delete;
    LogWriter& operator=(const LogWriter&) = delete;

    // Queues the message as one line with the date and time in front.
    void append(std::string_view message);
    // Waits until what was queued before the call is written, or `flushWait` has passed.
    void flush();
    // Bytes queued and not yet written.
    std::size_t waitingBytes() const;

private:
    static constexpr std::size_t kWakeBytes = 64 * 1024;
    static constexpr std::size_t kNoticeRoom = 128;

    void run(std::stop_token stop);
    // Writes the batch unless the descriptor stops taking bytes after a stop was asked for.
    void writeOut(const std::string& batch, std::stop_token stop);
    const std::string& timePrefix();
    // "[LOG] dropped N lines" for the lines dropped since the last notice (mu_ held).
    void appendNotice();

    using Clock = std::chrono::steady_clock;

    const int fd_;
    const Limits limits_;
    mutable std::mutex mu_;
    std::condition_variable_any wake_;
    std::condition_variable written_;
    std::string pending_;
    std::size_t inFlight_ = 0;
    std::uint64_t dropped_ = 0;
    bool flushAsked_ = false;
    // Bytes ever queued and bytes whose batch is done, so that flush knows when its lines are out.
    std::uint64_t queuedTotal_ = 0;
    std::uint64_t doneTotal_ = 0;
    std::string prefix_;
    std::time_t prefixTime_ = 0;
    // Once a stop is asked for, the flusher writes until then at most (touched by the flusher only).
    std::optional<Clock::time_point> giveUpAt_;
    std::jthread flusher_;
};

}  // namespace tarnwick::log
