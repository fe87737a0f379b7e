#include "core/log_writer.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

namespace tarnwick::log {
namespace {

// A pipe that is full before the writer starts and that nobody reads until the test says so, as when the terminal
// or the program that collects the client's output stops reading.
class StuckPipe {
public:
    StuckPipe() {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) throw std::runtime_error("pipe failed");
        readEnd_ = fds[0];
        writeEnd_ = fds[1];
        std::string filler(4096, 'x');
        ssize_t n;
        while ((n = ::write(writeEnd_, filler.data(), filler.size())) > 0) filled_ += static_cast<std::size_t>(n);
        ::fcntl(readEnd_, F_SETFL, 0);
        ::fcntl(writeEnd_, F_SETFL, 0);
    }
    ~StuckPipe() {
        closeWriteEnd();
        if (reader_.joinable()) reader_.join();
        ::close(readEnd_);
    }
    int writeEnd() const { return writeEnd_; }
    // From now on everything written is collected, until the writing end closes.
    void startReading() {
        reader_ = std::jthread([this] {
            char buffer[65536];
            ssize_t n;
            while ((n = ::read(readEnd_, buffer, sizeof buffer)) > 0) read_.append(buffer, static_cast<std::size_t>(n));
        });
    }
    // What the writer wrote, without the filler.
    std::string readAll() {
        closeWriteEnd();
        if (!reader_.joinable()) startReading();
        reader_.join();
        return read_.substr(std::min(filled_, read_.size()));
    }

private:
    void closeWriteEnd() {
        if (writeEnd_ >= 0) ::close(writeEnd_);
        writeEnd_ = -1;
    }
    int readEnd_ = -1;
    int writeEnd_ = -1;
    std::size_t filled_ = 0;
    std::jthread reader_;
    std::string read_;
};

std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        lines.push_back(text.substr(start, end - start));
    }
    if (start < text.size()) lines.push_back(text.substr(start));
    return lines;
}

// "2026/01/31 12:00:00 " in front of every line.
constexpr std::size_t kPrefixSize = 20;

TEST(LogWriter, WhatWaitsForAStuckOutputIsBoundedAndTheDropIsSaidOnce) {
    constexpr std::size_t kLimit = 64 * 1024;
    constexpr int kLines = 20000;  // about 0.8 MB with their prefixes
    StuckPipe pipe;
    {
        // Once the output moves again, flush waits for it: its bound only matters while nothing moves.
        LogWriter writer(pipe.writeEnd(), {kLimit, std::chrono::minutes(5)});
        std::size_t mostWaiting = 0;
        for (int i = 0; i < kLines; ++i) {
            writer.append(fmt::format("[TEST] line {:05}", i));
            mostWaiting = std::max(mostWaiting, writer.waitingBytes());
        }
        EXPECT_LE(mostWaiting, kLimit);
        EXPECT_GT(mostWaiting, kLimit / 2);

        pipe.startReading();
        writer.flush();
        writer.append("[TEST] after the output moved again");
        writer.flush();
    }
    auto lines = splitLines(pipe.readAll());
    ASSERT_GE(lines.size(), 3u);

    // The first lines, whole and in order; then one notice that counts the rest; then the later line.
    int kept = 0;
    while (kept < static_cast<int>(lines.size()) && lines[kept].substr(kPrefixSize).starts_with("[TEST] line ")) {
        EXPECT_EQ(lines[kept].substr(kPrefixSize), fmt::format("[TEST] line {:05}", kept));
        ++kept;
    }
    EXPECT_GT(kept, 0);
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(kept) + 2)
        << lines[kept] << "\n" << lines[kept + 1] << "\n" << lines.back();
    std::string notice = lines[kept].substr(kPrefixSize);
    EXPECT_EQ(notice, fmt::format("[LOG] dropped {} lines: the log output did not take them in time", kLines - kept));
    EXPECT_EQ(lines.back().substr(kPrefixSize), "[TEST] after the output moved again");
}

TEST(LogWriter, NoCallerWaitsForeverOnAStuckOutput) {
    StuckPipe pipe;
    {
        LogWriter writer(pipe.writeEnd(), {64 * 1024, std::chrono::milliseconds(50)});
        for (int i = 0; i < 100; ++i) writer.append(fmt::format("[TEST] line {:05}", i));
        writer.flush();  // returns although nothing can be written
        EXPECT_GT(writer.waitingBytes(), 0u);
    }  // and so does the end of the writer
    EXPECT_EQ(pipe.readAll(), "");
}

}  // namespace
}  // namespace tarnwick::log
