#include "platform/child_process.h"

#include "platform/linux/unique_fd.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>

extern char** environ;

namespace tarnwick {

std::string ChildExit::describe() const {
    if (signal == 0) return "exit status " + std::to_string(exitCode);
    switch (signal) {
        case SIGKILL: return "signal: killed";
        case SIGTERM: return "signal: terminated";
        case SIGINT: return "signal: interrupt";
        default: break;
    }
    // sigdescr_np, unlike strsignal, neither allocates nor shares a buffer between threads.
    const char* description = ::sigdescr_np(signal);
    std::string text = description ? description : "signal " + std::to_string(signal);
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return "signal: " + text;
}

namespace {

using Clock = std::chrono::steady_clock;

std::string errnoText(int error) { return std::strerror(error); }

// Milliseconds for poll() until `deadline`, rounded up so a poll never wakes just before it.
int pollTimeoutUntil(Clock::time_point deadline) {
    auto left = deadline - Clock::now();
    if (left <= Clock::duration::zero()) return 0;
    auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    return static_cast<int>(std::min<std::int64_t>(ms, 1'000'000));
}

ChildExit decodeWaitStatus(int status) {
    ChildExit exit;
    if (WIFEXITED(status)) {
        exit.exitCode = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        exit.signal = WTERMSIG(status);
    }
    return exit;
}

// A write to a pipe whose reader is gone raises SIGPIPE, which would end a process that does not ignore it. The
// signal is blocked in this thread for the write, and one the write raised is taken off again before unblocking.
class SigpipeGuard {
public:
    SigpipeGuard() {
        sigset_t pending;
        sigemptyset(&pending);
        sigpending(&pending);
        alreadyPending_ = sigismember(&pending, SIGPIPE) == 1;
        sigset_t block;
        sigemptyset(&block);
        sigaddset(&block, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &block, &previous_);
    }
    ~SigpipeGuard() {
        if (raised_ && !alreadyPending_) {
            sigset_t pipe;
            sigemptyset(&pipe);
            sigaddset(&pipe, SIGPIPE);
            timespec now{0, 0};
            while (sigtimedwait(&pipe, nullptr, &now) < 0 && errno == EINTR) {
            }
        }
        pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
    }
    SigpipeGuard(const SigpipeGuard&) = delete;
    SigpipeGuard& operator=(const SigpipeGuard&) = delete;

    void noteBrokenPipe() { raised_ = true; }

private:
    sigset_t previous_{};
    bool alreadyPending_ = false;
    bool raised_ = false;
};

struct Pipe {
    UniqueFd read;
    UniqueFd write;
};

Result<Pipe> makePipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return makeError("pipe: " + errnoText(errno));
    return Pipe{UniqueFd(fds[0]), UniqueFd(fds[1])};
}

// The client's environment with the given pairs added or replacing a variable of the same name.
std::vector<std::string> childEnvironment(const std::vector<std::pair<std::string, std::string>>& overrides) {
    std::vector<std::string> entries;
    for (char** entry = environ; entry && *entry; ++entry) {
        std::string_view text(*entry);
        std::string_view name = text.substr(0, text.find('='));
        bool replaced = std::any_of(overrides.begin(), overrides.end(),
                                    [&](const auto& pair) { return pair.first == name; });
        if (!replaced) entries.emplace_back(text);
    }
    for (const auto& [name, value] : overrides) entries.push_back(name + "=" + value);
    return entries;
}

std::vector<char*> pointersTo(std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    pointers.reserve(strings.size() + 1);
    for (auto& s : strings) pointers.push_back(s.data());
    pointers.push_back(nullptr);
    return pointers;
}

class SpawnActions {
public:
    SpawnActions() { ok_ = posix_spawn_file_actions_init(&actions_) == 0; }
    ~SpawnActions() {
        if (ok_) posix_spawn_file_actions_destroy(&actions_);
    }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;
    bool ok() const { return ok_; }
    posix_spawn_file_actions_t* get() { return &actions_; }

private:
    posix_spawn_file_actions_t actions_{};
    bool ok_ = false;
};

class SpawnAttributes {
public:
    SpawnAttributes() { ok_ = posix_spawnattr_init(&attributes_) == 0; }
    ~SpawnAttributes() {
        if (ok_) posix_spawnattr_destroy(&attributes_);
    }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;
    bool ok() const { return ok_; }
    posix_spawnattr_t* get() { return &attributes_; }

private:
    posix_spawnattr_t attributes_{};
    bool ok_ = false;
};

class LinuxChildProcess final : public ChildProcess {
public:
    LinuxChildProcess(pid_t pid, UniqueFd input, UniqueFd output, UniqueFd errors, UniqueFd wake)
        : pid_(pid), input_(std::move(input)), output_(std::move(output)), errors_(std::move(errors)),
          wake_(std::move(wake)) {
        // Opened while the child cannot have been reaped yet, so the descriptor names this child and no other.
        long fd = ::syscall(SYS_pidfd_open, pid_, 0);
        if (fd >= 0) pidFd_ = UniqueFd(static_cast<int>(fd));
    }

    int pid() const override { return pid_; }

    Status writeInput(std::string_view bytes) override {
        std::lock_guard lock(inputMu_);
        if (!input_.valid()) return makeError("write to standard input: not open");
        SigpipeGuard guard;
        while (!bytes.empty()) {
            ssize_t written = ::write(input_.get(), bytes.data(), bytes.size());
            if (written < 0) {
                int error = errno;
                if (error == EINTR) continue;
                if (error == EPIPE) guard.noteBrokenPipe();
                return makeError("write to standard input: " + errnoText(error));
            }
            bytes.remove_prefix(static_cast<std::size_t>(written));
        }
        return {};
    }

    void closeInput() override {
        std::lock_guard lock(inputMu_);
        input_.reset();
    }

    Result<std::size_t> read(ChildStream stream, char* buffer, std::size_t size) override {
        auto got = readWithin(stream, buffer, size, std::nullopt);
        if (!got) return got.error();
        return got->value_or(0);
    }

    // Like read, but gives nothing (no value) when `deadline` passes first.
    Result<std::optional<std::size_t>> readWithin(ChildStream stream, char* buffer, std::size_t size,
                                                   std::optional<Clock::time_point> deadline) {
        const UniqueFd& pipe = stream == ChildStream::Output ? output_ : errors_;
        if (!pipe.valid() || size == 0) return std::optional<std::size_t>(0);
        for (;;) {
            if (abandoned_.load()) return std::optional<std::size_t>(0);
            pollfd fds[2] = {{pipe.get(), POLLIN, 0}, {wake_.get(), POLLIN, 0}};
            int ready = ::poll(fds, 2, deadline ? pollTimeoutUntil(*deadline) : -1);
            if (ready < 0) {
                if (errno == EINTR) continue;
                return makeError("read child output: " + errnoText(errno));
            }
            if (ready == 0) return std::optional<std::size_t>();
            if (fds[1].revents != 0) return std::optional<std::size_t>(0);
            if (fds[0].revents == 0) continue;
            ssize_t got = ::read(pipe.get(), buffer, size);
            if (got < 0) {
                if (errno == EINTR || errno == EAGAIN) continue;
                return makeError("read child output: " + errnoText(errno));
            }
            return std::optional<std::size_t>(static_cast<std::size_t>(got));
        }
    }

    void abandonOutput() override {
        abandoned_.store(true);
        // The counter stays non-zero, so every poll on it, now and later, returns at once.
        std::uint64_t one = 1;
        while (::write(wake_.get(), &one, sizeof one) < 0 && errno == EINTR) {
        }
    }

    ChildExit wait() override {
        {
            std::lock_guard lock(stateMu_);
            if (exit_) return *exit_;
        }
        // Waits without reaping, so the pid stays this child's while signalGroup may still use it.
        siginfo_t info{};
        while (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
        }
        return reap();
    }

    std::optional<ChildExit> waitFor(std::chrono::milliseconds timeout) override {
        {
            std::lock_guard lock(stateMu_);
            if (exit_) return *exit_;
        }
        auto deadline = Clock::now() + timeout;
        if (pidFd_.valid() ? endsBeforeOnPidFd(deadline) : endsBeforeByPolling(deadline)) return reap();
        return std::nullopt;
    }

    Status signalGroup(int signal) override {
        // Under the lock that reaping takes: until the child is reaped its pid, and so its group id, cannot be
        // given to another process.
        std::lock_guard lock(stateMu_);
        if (exit_) return {};
        if (::kill(-pid_, signal) != 0 && errno != ESRCH) {
            return errorf("signal process group {}: {}", pid_, errnoText(errno));
        }
        return {};
    }

    Status kill() override { return signalGroup(SIGKILL); }

    // Whether the child has ended, leaving it unreaped so that its group can still be signalled.
    bool hasEnded() { return exitKnown() || endsBeforeByPolling(Clock::now()); }

private:
    bool exitKnown() {
        std::lock_guard lock(stateMu_);
        return exit_.has_value();
    }

    bool endsBeforeOnPidFd(Clock::time_point deadline) {
        for (;;) {
            pollfd fd{pidFd_.get(), POLLIN, 0};
            int ready = ::poll(&fd, 1, pollTimeoutUntil(deadline));
            if (ready > 0) return true;
            if (ready == 0) return false;
            if (errno != EINTR) return endsBeforeByPolling(deadline);
        }
    }

    bool endsBeforeByPolling(Clock::time_point deadline) {
        for (;;) {
            siginfo_t info{};
            int result = ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT);
            if (result == 0 && info.si_pid != 0) return true;
            if (result < 0 && errno != EINTR) return true;  // nothing left to wait for: reap() says so
            if (Clock::now() >= deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    ChildExit reap() {
        std::lock_guard lock(stateMu_);
        if (exit_) return *exit_;
        int status = 0;
        pid_t reaped;
        do {
            reaped = ::waitpid(pid_, &status, 0);
        } while (reaped < 0 && errno == EINTR);
        exit_ = reaped == pid_ ? decodeWaitStatus(status) : ChildExit{};
        return *exit_;
    }

    const pid_t pid_;
    std::mutex inputMu_;
    UniqueFd input_;
    // Closed only with the object: another thread may be polling them.
    UniqueFd output_;
    UniqueFd errors_;
    UniqueFd wake_;
    UniqueFd pidFd_;
    std::atomic<bool> abandoned_{false};
    std::mutex stateMu_;
    std::optional<ChildExit> exit_;
};

Error startError(const ChildProcessOptions& options, const std::string& reason) {
    return makeError("start " + options.program.string() + ": " + reason);
}

Result<std::unique_ptr<LinuxChildProcess>> spawnLinuxChild(const ChildProcessOptions& options) {
    std::optional<Pipe> input, output, errors;
    auto open = [&](bool wanted, std::optional<Pipe>& into) -> Status {
        if (!wanted) return {};
        auto made = makePipe();
        if (!made) return made.error();
        into = std::move(*made);
        return {};
    };
    bool errorsOwnPipe = options.pipeErrors && !options.errorsIntoOutput;
    if (auto made = open(options.pipeInput, input); !made) return startError(options, made.errorText());
    if (auto made = open(options.pipeOutput, output); !made) return startError(options, made.errorText());
    if (auto made = open(errorsOwnPipe, errors); !made) return startError(options, made.errorText());
    int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake < 0) return startError(options, "eventfd: " + errnoText(errno));
    UniqueFd wakeFd(wake);

    SpawnActions actions;
    SpawnAttributes attributes;
    if (!actions.ok() || !attributes.ok()) return startError(options, "cannot prepare the spawn");
    auto* fa = actions.get();
    // dup2 onto 0, 1 and 2 clears close-on-exec there; every other descriptor is closed.
    if (input) {
        posix_spawn_file_actions_adddup2(fa, input->read.get(), STDIN_FILENO);
    } else {
        posix_spawn_file_actions_addopen(fa, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    }
    if (output) {
        posix_spawn_file_actions_adddup2(fa, output->write.get(), STDOUT_FILENO);
    } else {
        posix_spawn_file_actions_addopen(fa, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    }
    if (options.errorsIntoOutput) {
        posix_spawn_file_actions_adddup2(fa, STDOUT_FILENO, STDERR_FILENO);
    } else if (errors) {
        posix_spawn_file_actions_adddup2(fa, errors->write.get(), STDERR_FILENO);
    } else {
        posix_spawn_file_actions_addopen(fa, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    }
    posix_spawn_file_actions_addclosefrom_np(fa, STDERR_FILENO + 1);
    if (!options.workingDirectory.empty()) {
        posix_spawn_file_actions_addchdir_np(fa, options.workingDirectory.c_str());
    }

    // Its own session and group; no signal blocked or ignored because the client blocks or ignores it (the client
    // routes SIGINT and SIGTERM to one thread and ignores SIGPIPE).
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(attributes.get(), &none);
    posix_spawnattr_setsigdefault(attributes.get(), &all);
    posix_spawnattr_setflags(attributes.get(), POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::vector<std::string> argumentStrings;
    argumentStrings.push_back(options.program.string());
    argumentStrings.insert(argumentStrings.end(), options.arguments.begin(), options.arguments.end());
    std::vector<std::string> environmentStrings = childEnvironment(options.environment);
    std::vector<char*> argv = pointersTo(argumentStrings);
    std::vector<char*> envp = pointersTo(environmentStrings);

    pid_t pid = 0;
    int error = ::posix_spawn(&pid, options.program.c_str(), fa, attributes.get(), argv.data(), envp.data());
    if (error != 0) return startError(options, errnoText(error));

    // The client's ends read without blocking: poll says when, and a second reader never hangs in read().
    if (output) ::fcntl(output->read.get(), F_SETFL, O_NONBLOCK);
    if (errors) ::fcntl(errors->read.get(), F_SETFL, O_NONBLOCK);
    return std::make_unique<LinuxChildProcess>(pid, input ? std::move(input->write) : UniqueFd(),
                                               output ? std::move(output->read) : UniqueFd(),
                                               errors ? std::move(errors->read) : UniqueFd(), std::move(wakeFd));
}

}  // namespace

Result<std::unique_ptr<ChildProcess>> spawnChildProcess(const ChildProcessOptions& options) {
    auto child = spawnLinuxChild(options);
    if (!child) return child.error();
    return std::unique_ptr<ChildProcess>(std::move(*child));
}

Result<CapturedRun> runAndCapture(ChildProcessOptions options, std::chrono::milliseconds timeout,
                                  std::size_t maxOutputBytes) {
    options.pipeInput = false;
    options.pipeOutput = true;
    options.pipeErrors = false;
    options.errorsIntoOutput = true;
    auto spawned = spawnLinuxChild(options);
    if (!spawned) return spawned.error();
    LinuxChildProcess& child = **spawned;

    CapturedRun run;
    auto deadline = Clock::now() + timeout;
    // After the kill the group's members close the pipe at once; a helper that left the group is not waited for.
    constexpr auto kDrainAfterKill = std::chrono::seconds(2);
    bool killed = false;
    char buffer[16 * 1024];
    for (;;) {
        auto got = child.readWithin(ChildStream::Output, buffer, sizeof buffer, deadline);
        if (!got) {
            (void)child.kill();
            child.wait();
            return got.error();
        }
        if (!got->has_value()) {
            if (killed) break;
            // A child that ended in time but left a helper holding the pipe did not time out; the helper goes.
            run.timedOut = !child.hasEnded();
            killed = true;
            (void)child.kill();
            deadline = Clock::now() + kDrainAfterKill;
            continue;
        }
        std::size_t count = **got;
        if (count == 0) break;
        // Past the limit the output is still read, so the child never stalls on a full pipe.
        if (run.output.size() < maxOutputBytes) {
            run.output.append(buffer, std::min(count, maxOutputBytes - run.output.size()));
        }
    }
    run.exit = child.wait();
    return run;
}

}  // namespace tarnwick
