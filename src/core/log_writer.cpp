#include "core/log_writer.h"

#include <fmt/format.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <climits>
#include <utility>

namespace tarnwick::log {

LogWriter::LogWriter(int fd, Limits limits)
    : fd_(fd), limits_(limits), flusher_([this](std::stop_token stop) { run(stop); }) {}

LogWriter::~LogWriter() {
    flusher_.request_stop();
    flusher_.join();
}

const std::string& LogWriter::timePrefix() {
    // The date and time prefix changes once a second; it is formatted once per second.
    std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    if (now != prefixTime_) {
        std::tm local{};
        localtime_r(&now, &local);
        char buffer[32];
        std::strftime(buffer, sizeof buffer, "%Y/%m/%d %H:%M:%S ", &local);
        prefix_ = buffer;
        prefixTime_ = now;
    }
    return prefix_;
}

void LogWriter::append(std::string_view message) {
    std::lock_guard lock(mu_);
    std::size_t line = timePrefix().size() + message.size() + 1;
    // Room is kept for the notice that will follow the dropped lines.
    if (pending_.size() + inFlight_ + line + kNoticeRoom > limits_.maxWaiting) {
        ++dropped_;
        return;
    }
    // The notice stands where the dropped lines would have been.
    if (dropped_ > 0) appendNotice();
    std::size_t before = pending_.size();
    pending_.append(timePrefix());
    pending_.append(message);
    pending_.push_back('\n');
    queuedTotal_ += pending_.size() - before;
    if (pending_.size() > kWakeBytes) wake_.notify_one();
}

void LogWriter::appendNotice() {
    std::size_t before = pending_.size();
    pending_.append(timePrefix());
    pending_.append(fmt::format("[LOG] dropped {} lines: the log output did not take them in time\n", dropped_));
    queuedTotal_ += pending_.size() - before;
    dropped_ = 0;
}

void LogWriter::flush() {
    std::unique_lock lock(mu_);
    std::uint64_t target = queuedTotal_;
    flushAsked_ = true;
    wake_.notify_one();
    written_.wait_for(lock, limits_.flushWait, [&] { return doneTotal_ >= target; });
}

std::size_t LogWriter::waitingBytes() const {
    std::lock_guard lock(mu_);
    return pending_.size() + inFlight_;
}

void LogWriter::run(std::stop_token stop) {
    while (true) {
        std::string batch;
        {
            std::unique_lock lock(mu_);
            wake_.wait_for(lock, stop, std::chrono::milliseconds(20),
                           [&] { return pending_.size() > kWakeBytes || flushAsked_; });
            // A flush or the end says what was dropped even when no line follows.
            if (dropped_ > 0 && (std::exchange(flushAsked_, false) || stop.stop_requested())) appendNotice();
            flushAsked_ = false;
            if (pending_.empty()) {
                if (stop.stop_requested()) return;
                continue;
            }
            batch.swap(pending_);
            inFlight_ = batch.size();
        }
        writeOut(batch, stop);
        std::lock_guard lock(mu_);
        doneTotal_ += inFlight_;
        inFlight_ = 0;
        written_.notify_all();
    }
}

void LogWriter::writeOut(const std::string& batch, std::stop_token stop) {
    std::size_t done = 0;
    while (done < batch.size()) {
        if (stop.stop_requested()) {
            if (!giveUpAt_) giveUpAt_ = Clock::now() + limits_.flushWait;
            if (Clock::now() >= *giveUpAt_) return;
        }
        // Writing only when the descriptor says it has room, and no more than a pipe takes at once, keeps this
        // thread able to notice a stop while the reader of the output is stuck.
        pollfd ready{fd_, POLLOUT, 0};
        int polled = ::poll(&ready, 1, 100);
        if (polled < 0 && errno != EINTR) return;
        if (polled <= 0) continue;
        if (ready.revents & (POLLERR | POLLHUP | POLLNVAL)) return;
        std::size_t chunk = std::min<std::size_t>(batch.size() - done, PIPE_BUF);
        ssize_t n = ::write(fd_, batch.data() + done, chunk);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            return;
        }
        done += static_cast<std::size_t>(n);
    }
}

}  // namespace tarnwick::log
