#pragma once
// A child process started by a test: arguments as a list (no shell), standard output readable line by line,
// terminated and reaped when the object goes.

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tarnwick::testing {

class ChildProcess {
public:
    // Extra environment variables are added to the test's own environment.
    ChildProcess(const std::string& program, const std::vector<std::string>& args,
                 const std::map<std::string, std::string>& extraEnv = {}, bool captureStderr = false,
                 const std::string& stdinText = "", const std::string& workingDir = "");
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // The next line of standard output, or nothing when the time runs out or the output ends.
    std::optional<std::string> readLine(std::chrono::milliseconds timeout);
    // Everything written to standard error so far (when captured).
    std::string drainStderr(std::chrono::milliseconds wait = std::chrono::milliseconds(0));

    void signal(int sig);
    // The exit code (or 128 + signal), or nothing when it does not end in time.
    std::optional<int> wait(std::chrono::milliseconds timeout);
    int pid() const { return pid_; }

private:
    int pid_ = -1;
    int stdoutFd_ = -1;
    int stderrFd_ = -1;
    std::string stdoutBuffer_;
    std::string stderrBuffer_;
    std::optional<int> exitCode_;
};

}  // namespace tarnwick::testing
