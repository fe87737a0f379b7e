/*
 * Keeps every log line written while the object lives, through a capture scope whose callback
 * appends each line under a mutex.
 */
#pragma once
// Collects the log lines written while it lives.

#include "core/log.h"

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

namespace tarnwick::testing {

class LogCapture {
public:
    LogCapture()
        : scope_([this](std::string_view line) {
              std::lock_guard lock(mu_);
              lines_.emplace_back(line);
          }) {}

    std::vector<std::string> lines() const {
        std::lock_guard lock(mu_);
        return lines_;
    }
    bool contains(std::string_view fragment) const {
        std::lock_guard lock(mu_);
        return std::any_of(lines_.begin(), lines_.end(),
                           [&](const std::string& line) { return line.find(fragment) != std::string::npos; });
    }
    // Each line ends with a newline; with no lines the result is an empty string.
    std::string joined() const {
        std::string all;
        for (const auto& line : lines()) all += line + "\n";
        return all;
    }

private:
    mutable std::mutex mu_;
    std::vector<std::string> lines_;
    // Declared after mu_ and lines_, so the scope is built after them and ends before them, and
    // its callback never reaches destroyed members.
    log::CaptureScope scope_;
};

}  // namespace tarnwick::testing
