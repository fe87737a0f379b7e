#pragma once
// A program the client starts and keeps: a game server, or a short run whose output it reads (`java -version`).
// The child gets pipes for the streams the caller asks for, its own session and process group (so a signal to
// the group reaches the helpers it starts, and a terminal's Ctrl+C meant for the client does not), and no
// descriptor of the client beyond those pipes. It is never tied to the client's life: a game server keeps running
// when the client exits, and the next client finds it in the process table.

#include "core/result.h"

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarnwick {

struct ChildProcessOptions {
    std::filesystem::path program;            // run as given: an absolute path, never looked up on PATH
    std::vector<std::string> arguments;       // after the program's own name
    std::filesystem::path workingDirectory;   // blank: the client's
    // Added to (or replacing in) the client's environment.
    std::vector<std::pair<std::string, std::string>> environment;
    bool pipeInput = true;   // else standard input reads /dev/null
    bool pipeOutput = true;  // else /dev/null
    bool pipeErrors = true;  // else /dev/null
    // Standard error goes into the standard output pipe (one stream, in the order written).
    bool errorsIntoOutput = false;
};

// How a child ended.
struct ChildExit {
    int exitCode = -1;  // when it exited by itself
    int signal = 0;     // when a signal ended it

    bool success() const { return signal == 0 && exitCode == 0; }
    // "exit status 1", "signal: killed", "signal: terminated".
    std::string describe() const;
};

enum class ChildStream { Output, Errors };

class ChildProcess {
public:
    virtual ~ChildProcess() = default;

    virtual int pid() const = 0;

    // Writes every byte to standard input; an error once the child has closed it or input was not piped.
    virtual Status writeInput(std::string_view bytes) = 0;
    virtual void closeInput() = 0;

    // Blocks until some output is there and gives up to `size` bytes of it; 0 at the end of the stream, or once
    // `abandonOutput` was called. Each stream may be read from its own thread.
    virtual Result<std::size_t> read(ChildStream stream, char* buffer, std::size_t size) = 0;
    // Ends every read in progress and every later one at once: a grandchild that inherited the pipes may keep
    // them open long after the child itself has ended.
    virtual void abandonOutput() = 0;

    // Blocks until the child has ended, and reaps it. Called once; later calls give the same answer.
    virtual ChildExit wait() = 0;
    // The exit when the child ends within `timeout`, else nothing (the child is not reaped then).
    virtual std::optional<ChildExit> waitFor(std::chrono::milliseconds timeout) = 0;

    // Signals the child's whole process group (SIGINT for a console's Ctrl+C, SIGTERM, SIGKILL).
    virtual Status signalGroup(int signal) = 0;
    // SIGKILL to the group.
    virtual Status kill() = 0;
};

// "start <program>: <reason>" when the program cannot be run (missing, not executable, a pipe that cannot be made).
Result<std::unique_ptr<ChildProcess>> spawnChildProcess(const ChildProcessOptions& options);

struct CapturedRun {
    ChildExit exit;
    std::string output;  // standard output and error together, cut at `maxOutputBytes`
    bool timedOut = false;
};

// Runs a short program to its end with its output captured (standard input from /dev/null). When it outlives
// `timeout` its group is killed and `timedOut` set.
Result<CapturedRun> runAndCapture(ChildProcessOptions options, std::chrono::milliseconds timeout,
                                  std::size_t maxOutputBytes = std::size_t{1} << 20);

}  // namespace tarnwick
