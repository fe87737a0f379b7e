/*
 * Starts, watches and ends the benchmark's helper programs through posix_spawn, and builds waits
 * on them. ChildProcess keeps the pid and whether it has been reaped; running() reaps with a
 * non-blocking waitpid and stores the status, so later calls and waitStatus() need no further
 * wait. waitForLine polls a log file until a matching complete line appears, and runToEnd polls
 * until the child exits and then checks its exit status. The destructor calls stop(), so a child
 * lives no longer than its object.
 */
#include "child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace tarnwick::bench {

namespace {

using namespace std::chrono_literals;

std::string orDevNull(const std::filesystem::path& path) { return path.empty() ? "/dev/null" : path.string(); }

}  // namespace

Result<std::unique_ptr<ChildProcess>> ChildProcess::start(LaunchPlan plan) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    std::string in = orDevNull(plan.stdinFile), out = orDevNull(plan.stdoutFile), err = orDevNull(plan.stderrFile);
    // These opens run in the child before the program starts; stdout and stderr files are created
    // with mode 0600 and truncated, so each start begins with empty logs.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, in.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);

    std::vector<char*> argv;
    // argv points into the plan's own strings and is only used by the spawn call below, before the
    // plan is moved into the object.
    argv.push_back(plan.program.data());
    for (auto& arg : plan.args) argv.push_back(arg.data());
    argv.push_back(nullptr);

    pid_t pid = 0;
    // posix_spawnp searches PATH and returns an error number instead of setting errno, hence
    // strerror(failed).
    int failed = posix_spawnp(&pid, plan.program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) return errorf("cannot start {}: {}", plan.program, std::strerror(failed));
    return std::make_unique<ChildProcess>(Started{}, std::move(plan), pid);
}

ChildProcess::~ChildProcess() { stop(); }

bool ChildProcess::running() {
    if (reaped_) return false;
    // With WNOHANG, waitpid returns 0 while the child runs; once it returns the pid the status is
    // kept and the pid is never waited on again.
    if (::waitpid(pid_, &status_, WNOHANG) == pid_) reaped_ = true;
    return !reaped_;
}

void ChildProcess::stop() {
    if (!running()) return;
    ::kill(pid_, SIGTERM);
    // Up to 300 checks 10 ms apart, about 3 seconds, before SIGKILL and a blocking wait.
    for (int i = 0; i < 300 && running(); ++i) std::this_thread::sleep_for(10ms);
    if (running()) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status_, 0);
        reaped_ = true;
    }
}

Result<std::string> waitForLine(const std::filesystem::path& file, const std::function<bool(const std::string&)>& match,
                                std::chrono::milliseconds timeout, ChildProcess& child) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        // The file is reopened each round so lines appended since are seen; earlier lines are read
        // again, and the first match in file order wins.
        std::ifstream in(file);
        std::string line;
        // Only complete lines count: a line still being written has no line feed yet.
        while (std::getline(in, line) && !in.eof()) {
            if (match(line)) return line;
        }
        // Checked after reading the file, so a ready line written just before the child exits is
        // still found.
        if (!child.running()) return errorf("{} ended: {}", child.plan().program, tail(child.plan().stderrFile));
        if (std::chrono::steady_clock::now() > deadline) {
            return errorf("{} did not get ready in {} ms: {}", child.plan().program, timeout.count(),
                          tail(child.plan().stderrFile));
        }
        std::this_thread::sleep_for(20ms);
    }
}

std::string tail(const std::filesystem::path& file, std::size_t lines) {
    std::ifstream in(file);
    std::vector<std::string> kept;
    std::string line;
    while (std::getline(in, line)) {
        kept.push_back(line);
        if (kept.size() > lines) kept.erase(kept.begin());
    }
    std::ostringstream out;
    for (std::size_t i = 0; i < kept.size(); ++i) out << (i ? " | " : "") << kept[i];
    return kept.empty() ? "(no output)" : out.str();
}

Status runToEnd(LaunchPlan plan, std::chrono::milliseconds timeout) {
    auto started = ChildProcess::start(plan);
    if (!started) return started.error();
    auto& child = **started;
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (child.running()) {
        // On timeout the child is still running; the ChildProcess destructor stops it when
        // `started` goes out of scope.
        if (std::chrono::steady_clock::now() > deadline) return errorf("{} did not finish", plan.program);
        std::this_thread::sleep_for(5ms);
    }
    int status = child.waitStatus();
    // A child ended by a signal fails this check as well as one with a non-zero exit code.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return errorf("{} failed: {}", plan.program, tail(plan.stderrFile));
    }
    return {};
}

}  // namespace tarnwick::bench
