/*
 * Starts a program with fork and execve, connects its standard input, output and optionally
 * standard error to pipes, and wraps it in a ChildProcess that reads output against deadlines,
 * signals the child and reaps it. The constructor builds argv and the merged environment, forks,
 * feeds stdin and keeps the read ends. readLine and drainStderr keep what they read in member
 * buffers across calls. wait caches the exit code, and signal and the destructor check that cache
 * so a reaped pid is never signalled again.
 */
#include "support/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <thread>

extern char** environ;

namespace tarnwick::testing {

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& args,
                           const std::map<std::string, std::string>& extraEnv, bool captureStderr,
                           const std::string& stdinText, const std::string& workingDir) {
    // O_CLOEXEC keeps every pipe end out of the executed program except the copies dup2 places on
    // 0, 1 and 2, because dup2 clears that flag on the copy.
    int out[2], err[2], in[2];
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0 || ::pipe2(in, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    // argv and envp are built before fork because the child must not allocate between fork and
    // exec.
    std::vector<std::string> argvStrings{program};
    argvStrings.insert(argvStrings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& s : argvStrings) argv.push_back(s.data());
    argv.push_back(nullptr);

    std::map<std::string, std::string> environment;
    for (char** e = environ; *e; ++e) {
        std::string entry(*e);
        auto eq = entry.find('=');
        if (eq != std::string::npos) environment[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    // Extra variables override inherited ones of the same name, entries without '=' are dropped,
    // and the map sorts the result by name.
    for (const auto& [k, v] : extraEnv) environment[k] = v;
    std::vector<std::string> envStrings;
    for (const auto& [k, v] : environment) envStrings.push_back(k + "=" + v);
    std::vector<char*> envp;
    for (auto& s : envStrings) envp.push_back(s.data());
    envp.push_back(nullptr);

    // fork and exec rather than posix_spawn: the child must die with the test even when the test crashes
    // (sanitizer abort), or a left-over server would keep the test runner's output pipe open.
    pid_t parent = ::getpid();
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        // Only async-signal-safe calls from here to exec.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The parent may have died before prctl took effect, and in that case no death signal
        // would ever arrive.
        if (::getppid() != parent) ::_exit(127);
        sigset_t empty;
        // The child inherits the signal mask of the forking thread; clearing it lets the
        // destructor's SIGTERM act at once instead of staying pending.
        sigemptyset(&empty);
        ::sigprocmask(SIG_SETMASK, &empty, nullptr);
        ::dup2(in[0], 0);
        ::dup2(out[1], 1);
        // Without captureStderr the child keeps the test's own standard error, and the unused pipe
        // only ever reads end of file.
        if (captureStderr) ::dup2(err[1], 2);
        // A failed chdir or execve exits with 127, which wait then reports as the exit code.
        if (!workingDir.empty() && ::chdir(workingDir.c_str()) != 0) ::_exit(127);
        ::execve(program.c_str(), argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);
    ::close(in[0]);
    // Small inputs fit the pipe; the child reads them at its own pace.
    if (!stdinText.empty()) (void)!::write(in[1], stdinText.data(), stdinText.size());
    ::close(in[1]);
    stdoutFd_ = out[0];
    stderrFd_ = err[0];
}

// SIGTERM comes first and SIGKILL only after ten seconds; the descriptors are closed even if the
// child is still not reaped ten seconds after that.
ChildProcess::~ChildProcess() {
    if (!exitCode_) {
        signal(SIGTERM);
        if (!wait(std::chrono::seconds(10))) {
            signal(SIGKILL);
            wait(std::chrono::seconds(10));
        }
    }
    ::close(stdoutFd_);
    ::close(stderrFd_);
}

std::optional<std::string> ChildProcess::readLine(std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        // Lines already buffered are handed out before any new read, with the newline stripped.
        if (auto nl = stdoutBuffer_.find('\n'); nl != std::string::npos) {
            std::string line = stdoutBuffer_.substr(0, nl);
            stdoutBuffer_.erase(0, nl + 1);
            return line;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return std::nullopt;
        pollfd pfd{stdoutFd_, POLLIN, 0};
        // A poll time-out or interruption goes back to the deadline check.
        if (::poll(&pfd, 1, static_cast<int>(left.count())) <= 0) continue;
        char buffer[4096];
        ssize_t n = ::read(stdoutFd_, buffer, sizeof buffer);
        // End of output or a read error stops reading, and any text without a final newline stays
        // in the buffer without being returned.
        if (n <= 0) return std::nullopt;
        stdoutBuffer_.append(buffer, static_cast<std::size_t>(n));
    }
}

std::string ChildProcess::drainStderr(std::chrono::milliseconds wait) {
    auto deadline = std::chrono::steady_clock::now() + wait;
    while (true) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd pfd{stderrFd_, POLLIN, 0};
        // Reading goes on until nothing arrives within the time left, so a zero wait takes only
        // what is already in the pipe. The whole buffer is returned each time, not just the new
        // part.
        if (::poll(&pfd, 1, static_cast<int>(std::max<long>(left.count(), 0))) <= 0) break;
        char buffer[4096];
        ssize_t n = ::read(stderrFd_, buffer, sizeof buffer);
        if (n <= 0) break;
        stderrBuffer_.append(buffer, static_cast<std::size_t>(n));
    }
    return stderrBuffer_;
}

void ChildProcess::signal(int sig) {
    // A reaped child's pid may already belong to another process, so no signal is sent after
    // waitpid has collected it.
    if (pid_ > 0 && !exitCode_) ::kill(pid_, sig);
}

std::optional<int> ChildProcess::wait(std::chrono::milliseconds timeout) {
    if (exitCode_) return exitCode_;
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        int status = 0;
        pid_t done = ::waitpid(pid_, &status, WNOHANG);
        if (done == pid_) {
            // A child killed by SIGKILL (9) reports 128 + 9 = 137, the same value a shell reports.
            exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return exitCode_;
        }
        // A zero timeout still checks once; otherwise waitpid is polled every 10 ms until the
        // deadline.
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

}  // namespace tarnwick::testing
