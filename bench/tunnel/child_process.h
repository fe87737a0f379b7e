#pragma once
// A program the benchmark starts: arguments as a list (no shell), standard streams to files, ended with the object
// (SIGTERM, then SIGKILL when it does not go within a few seconds).

#include "core/result.h"

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarnwick::bench {

struct LaunchPlan {
    std::string program;  // searched in PATH when it holds no '/'
    std::vector<std::string> args;
    std::filesystem::path stdinFile;  // /dev/null when empty
    std::filesystem::path stdoutFile;
    std::filesystem::path stderrFile;
};

class ChildProcess {
    struct Started {};  // only start() makes one

public:
    static Result<std::unique_ptr<ChildProcess>> start(LaunchPlan plan);
    ChildProcess(Started, LaunchPlan plan, pid_t pid) : plan_(std::move(plan)), pid_(pid) {}
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }
    const LaunchPlan& plan() const { return plan_; }
    bool running();
    void stop();
    // The raw wait status once the child has ended.
    int waitStatus() const { return status_; }

private:
    LaunchPlan plan_;
    pid_t pid_;
    bool reaped_ = false;
    int status_ = 0;
};

// The first line of `file` that `match` accepts, or an error when the time runs out or the child ends first.
Result<std::string> waitForLine(const std::filesystem::path& file, const std::function<bool(const std::string&)>& match,
                                std::chrono::milliseconds timeout, ChildProcess& child);

// The last lines of a file, for error texts.
std::string tail(const std::filesystem::path& file, std::size_t lines = 5);

// Runs a short helper program (key generation) to its end; an error with its output when it fails.
Status runToEnd(LaunchPlan plan, std::chrono::milliseconds timeout);

}  // namespace tarnwick::bench
