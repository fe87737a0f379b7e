// Child processes: streams, exits, their own process group, a reader freed while a grandchild holds the pipe,
// and short runs with a deadline. Only programs of a base system are run.

#include "platform/child_process.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <future>
#include <string>
#include <thread>

namespace tarnwick {
namespace {

using namespace std::chrono_literals;

// Runs the script through /bin/sh -c, so the whole script is a single argument however many words
// it has.
ChildProcessOptions shell(std::string script) {
    ChildProcessOptions options;
    options.program = "/bin/sh";
    options.arguments = {"-c", std::move(script)};
    return options;
}

// A failed start is recorded as a non-fatal failure and returns nullptr, so the caller's
// ASSERT_TRUE ends the test.
std::unique_ptr<ChildProcess> spawn(const ChildProcessOptions& options) {
    auto child = spawnChildProcess(options);
    EXPECT_TRUE(child) << child.errorText();
    return child ? std::move(*child) : nullptr;
}

// Reads in 256-byte pieces until read returns 0, the end of the stream; an error also ends the
// loop and returns what was read so far.
std::string readAll(ChildProcess& child, ChildStream stream) {
    std::string all;
    char buffer[256];
    for (;;) {
        auto got = child.read(stream, buffer, sizeof buffer);
        if (!got || *got == 0) return all;
        all.append(buffer, *got);
    }
}

TEST(ChildProcess, CatEchoesStandardInput) {
    ChildProcessOptions options;
    options.program = "/bin/cat";
    auto child = spawn(options);
    ASSERT_TRUE(child);
    // Output is drained on another thread. cat echoes as it reads, and 200000 bytes would fill the
    // output pipe, which would stop cat and leave writeInput blocked forever.
    auto output = std::async(std::launch::async, [&] { return readAll(*child, ChildStream::Output); });
    EXPECT_TRUE(child->writeInput("first line\n"));
    EXPECT_TRUE(child->writeInput(std::string(200000, 'x')));  // more than a pipe holds: written in a loop
    // Closing input gives cat end of file, which ends its output and lets the reader return.
    child->closeInput();
    EXPECT_EQ(output.get(), "first line\n" + std::string(200000, 'x'));
    EXPECT_EQ(child->wait().describe(), "exit status 0");
}

TEST(ChildProcess, OutputErrorsEnvironmentAndFolderAreTheOnesAsked) {
    testing::TempDir dir;
    auto options = shell(R"(printf '%s|%s|%s' "$TARNWICK_PROBE" "$HOME" "$PWD"; printf oops >&2)");
    // HOME takes the given value in place of the inherited one, and the shell sets PWD from the
    // folder it starts in, which shows the working folder was applied.
    options.environment = {{"TARNWICK_PROBE", "probe value"}, {"HOME", "/nowhere"}};
    options.workingDirectory = dir.path();
    auto child = spawn(options);
    ASSERT_TRUE(child);
    // Output is read completely before errors; this works only because the few error bytes fit in
    // their pipe in the meantime.
    EXPECT_EQ(readAll(*child, ChildStream::Output), "probe value|/nowhere|" + dir.path().string());
    EXPECT_EQ(readAll(*child, ChildStream::Errors), "oops");
    EXPECT_TRUE(child->wait().success());
}

// A child ended by a signal reports exit code -1 along with the signal, while one that exits
// reports signal 0; success holds only for exit code 0.
TEST(ChildProcess, ExitsAndSignalsAreDescribed) {
    struct Case {
        std::string script;
        int exitCode;
        int signal;
        std::string described;
    };
    for (const Case& c : {Case{"exit 0", 0, 0, "exit status 0"}, Case{"exit 3", 3, 0, "exit status 3"},
                          Case{"kill -KILL $$", -1, SIGKILL, "signal: killed"},
                          Case{"kill -TERM $$", -1, SIGTERM, "signal: terminated"},
                          Case{"kill -INT $$", -1, SIGINT, "signal: interrupt"},
                          Case{"kill -HUP $$", -1, SIGHUP, "signal: hangup"}}) {
        auto child = spawn(shell(c.script));
        ASSERT_TRUE(child);
        ChildExit exit = child->wait();
        EXPECT_EQ(exit.exitCode, c.exitCode) << c.script;
        EXPECT_EQ(exit.signal, c.signal) << c.script;
        EXPECT_EQ(exit.describe(), c.described) << c.script;
        EXPECT_EQ(exit.success(), c.exitCode == 0) << c.script;
        EXPECT_EQ(child->wait().describe(), c.described) << "a second wait gives the same answer";
    }
    // describe is also checked on a value built directly, with no process behind it.
    EXPECT_EQ((ChildExit{-1, SIGSEGV}).describe(), "signal: segmentation fault");
}

TEST(ChildProcess, RunsInItsOwnSessionAndProcessGroup) {
    ChildProcessOptions options;
    options.program = "/bin/cat";
    auto child = spawn(options);
    ASSERT_TRUE(child);
    // The group and session ids equal the child's pid, so the child leads both; its group differs
    // from the test's, so signalGroup cannot reach the test runner.
    EXPECT_EQ(::getpgid(child->pid()), child->pid());
    EXPECT_EQ(::getsid(child->pid()), child->pid());
    EXPECT_NE(::getpgid(child->pid()), ::getpgrp());
    ASSERT_TRUE(child->signalGroup(SIGTERM));
    EXPECT_EQ(child->wait().describe(), "signal: terminated");
    EXPECT_TRUE(child->signalGroup(SIGTERM)) << "a reaped child's group is left alone";
}

TEST(ChildProcess, WaitForTimesOutThenSeesTheExit) {
    auto child = spawn(shell("read line; exit 7"));
    ASSERT_TRUE(child);
    // The script blocks in read, so a 50 ms wait ends with no exit.
    EXPECT_FALSE(child->waitFor(50ms).has_value());
    ASSERT_TRUE(child->writeInput("go\n"));
    // The written line lets read return and the shell exit with 7; the later wait gives the same
    // code.
    auto exit = child->waitFor(20s);
    ASSERT_TRUE(exit.has_value());
    EXPECT_EQ(exit->exitCode, 7);
    EXPECT_EQ(child->wait().exitCode, 7);
}

// The background sleep inherits the output pipe, so a reader sees no end of file even after the
// shell exits.
TEST(ChildProcess, AbandonOutputFreesAReaderWhileAGrandchildHoldsThePipe) {
    auto child = spawn(shell("/bin/sleep 30 & exit 0"));
    ASSERT_TRUE(child);
    // Ended but not reaped, so its group can still be signalled below.
    siginfo_t info{};
    // WNOWAIT leaves the exited shell unreaped, so its pid and group id stay taken and kill below
    // still reaches the sleep.
    ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(child->pid()), &info, WEXITED | WNOWAIT), 0);

    std::future<Result<std::size_t>> reader = std::async(std::launch::async, [&] {
        char buffer[64];
        return child->read(ChildStream::Output, buffer, sizeof buffer);
    });
    EXPECT_EQ(reader.wait_for(100ms), std::future_status::timeout) << "the sleep keeps the pipe open";
    // Releases the blocked reader with 0, the same as end of file, and a later read returns 0 as
    // well.
    child->abandonOutput();
    ASSERT_EQ(reader.wait_for(20s), std::future_status::ready);
    auto got = reader.get();
    ASSERT_TRUE(got) << got.errorText();
    EXPECT_EQ(*got, 0u);
    char buffer[8];
    auto later = child->read(ChildStream::Output, buffer, sizeof buffer);
    ASSERT_TRUE(later);
    EXPECT_EQ(*later, 0u);

    ASSERT_TRUE(child->kill());  // the sleep, through the group
    // The shell had already exited with 0 before the group was killed, so its status is not
    // changed by the kill.
    EXPECT_EQ(child->wait().describe(), "exit status 0");
}

TEST(ChildProcess, WritingToAChildThatClosedItsInputIsAnError) {
    ChildProcessOptions options;
    options.program = "/bin/true";
    auto child = spawn(options);
    ASSERT_TRUE(child);
    // After wait, /bin/true has exited without reading, so the input pipe has no reader left.
    child->wait();
    // SIGPIPE as a program that never ignored it has it: without the protection the write would end the test run.
    struct DefaultSigpipe {
        // Saves the current SIGPIPE handler and installs the default one; the destructor restores
        // the saved handler when the test ends.
        void (*previous)(int) = std::signal(SIGPIPE, SIG_DFL);
        ~DefaultSigpipe() { std::signal(SIGPIPE, previous); }
    } defaultSigpipe;
    auto written = child->writeInput("nobody reads this");
    ASSERT_FALSE(written);
    // The write must come back as an error with the EPIPE text instead of the signal ending the
    // process.
    EXPECT_EQ(written.errorText(), "write to standard input: Broken pipe");
    child->closeInput();
    // After closeInput, a write fails as well.
    EXPECT_FALSE(child->writeInput("x"));
}

TEST(ChildProcess, AProgramThatCannotRunIsAStartError) {
    // A missing file and a file that is not a program both fail at start, with an error that
    // begins with start and the program path.
    for (const char* program : {"/nonexistent/tarnwick-missing", "/dev/null"}) {
        ChildProcessOptions options;
        options.program = program;
        auto child = spawnChildProcess(options);
        ASSERT_FALSE(child) << program;
        EXPECT_EQ(child.errorText().rfind(std::string("start ") + program + ": ", 0), 0u) << child.errorText();
    }
}

TEST(RunAndCapture, CapturesBothStreamsInOrderAndTheExit) {
    // Both streams go into a single output, in the order the child wrote them.
    auto run = runAndCapture(shell("echo out; echo err >&2; echo more; exit 2"), 20s);
    ASSERT_TRUE(run) << run.errorText();
    EXPECT_EQ(run->output, "out\nerr\nmore\n");
    EXPECT_EQ(run->exit.exitCode, 2);
    EXPECT_FALSE(run->timedOut);
}

TEST(RunAndCapture, OutputIsCutAtTheLimitWhileTheChildRunsToItsEnd) {
    // About 220 kB, more than a pipe holds: the child finishes only when the pipe keeps being read.
    auto run = runAndCapture(shell("i=0; while [ $i -lt 20000 ]; do echo 0123456789; i=$((i+1)); done"), 60s, 100);
    ASSERT_TRUE(run) << run.errorText();
    // Builds the expected text: nine 11-byte lines make 99 bytes, and the 100-byte limit adds the
    // first character of the tenth line.
    std::string lines;
    while (lines.size() < 100) lines += "0123456789\n";
    EXPECT_EQ(run->output, lines.substr(0, 100));
    // The child still exits successfully, so reading continued past the limit and the extra output
    // was discarded.
    EXPECT_TRUE(run->exit.success());
    EXPECT_FALSE(run->timedOut);
}

TEST(RunAndCapture, AChildPastItsDeadlineIsKilledWithItsGroup) {
    // sleep 30 runs in the shell's group. At 300 ms the whole group gets SIGKILL, so never is not
    // printed and the output keeps only started.
    auto run = runAndCapture(shell("echo started; /bin/sleep 30; echo never"), 300ms);
    ASSERT_TRUE(run) << run.errorText();
    EXPECT_TRUE(run->timedOut);
    EXPECT_EQ(run->exit.describe(), "signal: killed");
    EXPECT_EQ(run->output, "started\n");
}

}  // namespace
}  // namespace tarnwick
