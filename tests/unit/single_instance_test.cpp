/*
 * Tests the Linux single-instance guard. The first guard whose TryAcquire succeeds holds a lock
 * file and a listening Unix socket in a private runtime folder. A later guard that loses connects
 * to that socket, either to ask for the window or to run a named command and read its replies. The
 * tests use real sockets and wait on atomic counters bumped by the show and command handlers,
 * because the listener calls them on its own thread. Captured log lines show which branch ran, and
 * Close must remove only what the guard made, so that a new guard can win again.
 */
#include "platform/linux/single_instance.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "support/wait.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace tarnwick {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::LogCapture;
using testing::TempDir;
using testing::waitUntil;

// Every guard in these tests is built here, so all guards share the runtime folder passed in and
// the same connect timing: a 2 s wait with 1 ms retries.
SingleInstanceOptions optionsFor(const fs::path& runtime) {
    SingleInstanceOptions options;
    options.runtimeDir = runtime;
    options.connectWait = 2s;
    options.connectRetry = 1ms;
    return options;
}

// Connects to the guard's socket as another program of this user would and sends raw bytes.
void sendRaw(const fs::path& socket, const std::string& bytes) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Copies at most sizeof(sun_path) - 1 bytes, so the zero-initialised last byte stays the
    // terminator; a longer path would be truncated.
    std::strncpy(address.sun_path, socket.c_str(), sizeof(address.sun_path) - 1);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0) << std::strerror(errno);
    // MSG_NOSIGNAL makes a peer that already closed show up as a failed send (EPIPE) instead of a
    // SIGPIPE that would kill the test process.
    ASSERT_EQ(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
    ::close(fd);
}

TEST(SingleInstance, SecondGuardAsksTheFirstToShowItsWindow) {
    TempDir dir;
    fs::path runtime = dir / "run" / "tarnwick";
    std::atomic<int> shown{0};
    SingleInstance first(optionsFor(runtime));
    ASSERT_TRUE(first.TryAcquire());
    // The handler is set only after TryAcquire wins, and it is called from the listener thread,
    // which is why shown is atomic.
    first.setShowHandler([&] { ++shown; });
    // Masking with perms::all drops the file-type bits, so this checks that the folder, made two
    // levels deep here, ends up exactly 0700.
    EXPECT_EQ(fs::status(runtime).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_TRUE(fs::is_socket(first.socketPath()));

    LogCapture log;
    SingleInstance second(optionsFor(runtime));
    // The losing guard returns false, but the log lines below show it still sent 'show' to the
    // winner before giving up.
    EXPECT_FALSE(second.TryAcquire());
    ASSERT_TRUE(waitUntil([&] { return shown == 1; }));
    EXPECT_TRUE(log.contains("[SINGLE_INSTANCE] Sent 'show' command to existing instance"));
    EXPECT_TRUE(log.contains("[SINGLE_INSTANCE] Another instance is already running"));
    // The winner logs this line from its own thread after the handler runs, so it is awaited
    // rather than checked at once.
    ASSERT_TRUE(waitUntil([&] { return log.contains("[SINGLE_INSTANCE] Window shown successfully"); }));

    // The losing guard owns nothing, so closing it leaves the first one's files alone.
    second.Close();
    EXPECT_TRUE(fs::exists(first.getLockFilePath()));
    EXPECT_TRUE(fs::exists(first.socketPath()));

    // Closing the winner deletes both its lock file and its socket, and only then can the third
    // guard on the same folder win.
    first.Close();
    EXPECT_FALSE(fs::exists(first.getLockFilePath()));
    EXPECT_FALSE(fs::exists(first.socketPath()));
    SingleInstance third(optionsFor(runtime));
    EXPECT_TRUE(third.TryAcquire());
}

// A handler that answers once and then waits for the end its stop token announces.
InstanceCommandHandler answerThenWait(std::atomic<int>& ended) {
    // Replies once, then waits on a condition variable whose predicate is never true; the only
    // thing that can end the wait is a stop request on reply.stopToken(). After that, ended counts
    // the stopped commands.
    return [&ended](const InstanceCommand& command, InstanceReply& reply) {
        reply.send("got " + command.args);
        // mu and woken are local and nothing ever notifies them, so a spurious wake-up just
        // rechecks the false predicate and waits again.
        std::mutex mu;
        std::condition_variable_any woken;
        std::unique_lock lock(mu);
        woken.wait(lock, reply.stopToken(), [] { return false; });
        ++ended;
    };
}

TEST(SingleInstance, ALongCommandIsAnsweredOnItsConnectionAndEndsWithItsPeer) {
    TempDir dir;
    fs::path runtime = dir / "run";
    std::atomic<int> shown{0};
    std::atomic<int> ended{0};
    SingleInstance first(optionsFor(runtime));
    ASSERT_TRUE(first.TryAcquire());
    first.setShowHandler([&] { ++shown; });
    // Commands named "server" reach answerThenWait; the test never registers any other command
    // name.
    first.setCommandHandler("server", answerThenWait(ended));

    SingleInstance second(optionsFor(runtime));
    // This loses like TryAcquire but sends no show. That is why the final check finds shown at 1:
    // only the third guard's show arrived.
    EXPECT_FALSE(second.TryAcquireWithoutShowing());
    auto connection = second.connectToRunning();
    ASSERT_TRUE(connection) << connection.errorText();
    ASSERT_TRUE((*connection)->send(InstanceCommand{"server", "list"}));
    // readLine yields an optional line: a value is one reply line, and an empty optional is the
    // clean end of the stream, as checked at the end of this test.
    auto line = (*connection)->readLine();
    ASSERT_TRUE(line) << line.errorText();
    // The handler formats "got " + args, so the args "list" come back as "got list".
    EXPECT_EQ(*line, std::optional<std::string>("got list"));

    // While it runs, the instance still answers others.
    SingleInstance third(optionsFor(runtime));
    EXPECT_FALSE(third.TryAcquire());
    // The third guard's show is handled while the first command is still blocked in its handler,
    // so a long command does not stall the listener; ended still reads 0.
    EXPECT_TRUE(waitUntil([&] { return shown == 1; }));
    EXPECT_EQ(ended, 0);

    // The asking side going away ends the command.
    connection->reset();
    EXPECT_TRUE(waitUntil([&] { return ended == 1; }));

    // So does the instance closing, and the asking side reads the end of the reply.
    auto waiting = second.connectToRunning();
    ASSERT_TRUE(waiting);
    ASSERT_TRUE((*waiting)->send(InstanceCommand{"server", "console"}));
    // Consumes "got console", so the next read on this connection can only be the end of the
    // stream.
    ASSERT_TRUE((*waiting)->readLine());
    first.Close();
    // No waitUntil here: Close is expected to stop the running command and wait for its handler,
    // so ended is already 2 when Close returns.
    EXPECT_EQ(ended, 2);
    auto end = (*waiting)->readLine();
    ASSERT_TRUE(end) << end.errorText();
    // *end being an empty optional means the reply ended cleanly rather than with a read error.
    EXPECT_FALSE(*end);
    EXPECT_EQ(shown, 1) << "a command never brings the window forward";
}

TEST(SingleInstance, LeftoversOfAnEndedInstanceDoNotBlock) {
    TempDir dir;
    fs::path runtime = dir / "run";
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
    // A lock file as an ended instance leaves it behind; its recorded values name no live
    // listener.
    testing::writeText(runtime / "single_instance.lock", R"({"pid": 999999, "port": 1})");
    // A socket file nobody listens on, as a killed instance leaves it.
    {
        int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, (runtime / "single_instance.sock").c_str(), sizeof(address.sun_path) - 1);
        // bind without listen leaves a socket file that refuses every connect, just as the file of
        // a killed instance would.
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
        ::close(fd);
    }
    LogCapture log;
    SingleInstance guard(optionsFor(runtime));
    ASSERT_TRUE(guard.TryAcquire());
    // TryAcquire succeeded despite both leftovers and logged that it removed the stale socket. The
    // raw show below proves the new listener now owns that path.
    EXPECT_TRUE(log.contains("[SINGLE_INSTANCE] Removed the socket of an instance that ended"));

    std::atomic<int> shown{0};
    guard.setShowHandler([&] { ++shown; });
    sendRaw(guard.socketPath(), "{\"command\":\"show\"}\n");
    EXPECT_TRUE(waitUntil([&] { return shown == 1; }));
}

TEST(SingleInstance, OnlyShowFromThisUserIsActedOn) {
    TempDir dir;
    std::atomic<int> shown{0};
    struct Case {
        std::string name;
        std::string bytes;
        std::string logged;
    };
    SingleInstance guard(optionsFor(dir / "run"));
    ASSERT_TRUE(guard.TryAcquire());
    guard.setShowHandler([&] { ++shown; });
    // Each case goes over a fresh connection, and the expected log fragment tells which rejection
    // path handled it.
    for (const auto& c : std::vector<Case>{
             {"unknown command", "{\"command\":\"quit\"}\n", "[SINGLE_INSTANCE] Unknown command: quit"},
             {"not JSON", "show\n", "[SINGLE_INSTANCE] Failed to decode command: "},
             {"wrong type", "{\"command\":1}\n", "[SINGLE_INSTANCE] Failed to decode command: "},
             {"endless line", std::string(8192, 'x'), "command is longer than 4096 bytes"},
         }) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        sendRaw(guard.socketPath(), c.bytes);
        EXPECT_TRUE(waitUntil([&] { return log.contains(c.logged); })) << log.joined();
    }
    // None of the four inputs reached the show handler.
    EXPECT_EQ(shown, 0);
}

TEST(SingleInstance, PeersOfAnotherUserAreRefused) {
    TempDir dir;
    auto options = optionsFor(dir / "run");
    // Serving only a different user makes this test's own connection the foreign one.
    options.allowedUid = ::getuid() + 1;
    std::atomic<int> shown{0};
    SingleInstance guard(options);
    ASSERT_TRUE(guard.TryAcquire());
    guard.setShowHandler([&] { ++shown; });

    LogCapture log;
    SingleInstance second(optionsFor(dir / "run"));
    // The second guard still loses, but its connection comes from the wrong user. "Received
    // command" never appears, so the refusal happens before any line is read.
    EXPECT_FALSE(second.TryAcquire());
    EXPECT_TRUE(waitUntil([&] { return log.contains("[SINGLE_INSTANCE] Refused connection from user"); }));
    EXPECT_FALSE(log.contains("Received command"));
    EXPECT_EQ(shown, 0);
}

TEST(SingleInstance, ASilentPeerDoesNotHoldUpClose) {
    TempDir dir;
    auto options = optionsFor(dir / "run");
    // A 24 h read timeout means only stopping, never a timeout, can end the listener's wait on the
    // silent peer.
    options.readTimeout = 24h;
    SingleInstance guard(options);
    ASSERT_TRUE(guard.TryAcquire());
    LogCapture log;
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, guard.socketPath().c_str(), sizeof(address.sun_path) - 1);
    // Connects and sends nothing, so the listener sits waiting for a line that never comes.
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ASSERT_TRUE(waitUntil([&] { return log.contains("Received connection from another instance"); }));
    guard.Close();  // the listener is waiting for this peer's line; stopping must not wait for it
    // Close has returned and logged; if it waited for the peer, this test would hang for the whole
    // read timeout.
    EXPECT_TRUE(log.contains("[SINGLE_INSTANCE] Single instance closed"));
    ::close(fd);
}

TEST(SingleInstance, CloseRemovesOnlyWhatThisInstanceMade) {
    TempDir dir;
    SingleInstance guard(optionsFor(dir / "run"));
    ASSERT_TRUE(guard.TryAcquire());
    // Someone replaced the socket file: it is no longer ours to delete.
    fs::remove(guard.socketPath());
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, guard.socketPath().c_str(), sizeof(address.sun_path) - 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    // Close skips the socket path because a different socket now sits there, but it still deletes
    // the lock file it made.
    guard.Close();
    EXPECT_TRUE(fs::exists(guard.socketPath()));
    EXPECT_FALSE(fs::exists(guard.getLockFilePath()));
    ::close(fd);
}

TEST(SingleInstance, RuntimeFolderMustBeThisUsersOwn) {
    TempDir dir;
    fs::create_directories(dir / "elsewhere");
    fs::create_symlink(dir / "elsewhere", dir / "linked");
    LogCapture log;
    SingleInstance viaLink(optionsFor(dir / "linked"));
    // The runtime path is a symlink; opening the folder through it fails and TryAcquire gives up.
    EXPECT_FALSE(viaLink.TryAcquire());
    EXPECT_TRUE(log.contains("[SINGLE_INSTANCE] Failed to create lock directory: open "));
    // The link's target stays empty, so nothing was created through the link.
    EXPECT_TRUE(fs::is_empty(dir / "elsewhere"));

    // A folder others may enter is tightened before anything is put in it.
    fs::create_directories(dir / "open");
    // A 0777 folder is accepted, but TryAcquire narrows it to 0700 before putting anything in it.
    fs::permissions(dir / "open", fs::perms::all, fs::perm_options::replace);
    SingleInstance guard(optionsFor(dir / "open"));
    ASSERT_TRUE(guard.TryAcquire());
    EXPECT_EQ(fs::status(dir / "open").permissions() & fs::perms::all, fs::perms::owner_all);
}

TEST(InstanceCommand, WireForm) {
    // Empty args are left out of the encoded line, and every encoded command ends with a newline.
    EXPECT_EQ(encodeInstanceCommand({"show", ""}), "{\"command\":\"show\"}\n");
    EXPECT_EQ(encodeInstanceCommand({"open", "x"}), "{\"command\":\"open\",\"args\":\"x\"}\n");
    // Decoding ignores unknown keys. It fails on a missing command and on JSON that is not an
    // object.
    auto decoded = decodeInstanceCommand(R"({"command":"show","args":"a","extra":1})");
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->command, "show");
    EXPECT_EQ(decoded->args, "a");
    EXPECT_FALSE(decodeInstanceCommand(R"({"args":"a"})"));
    EXPECT_FALSE(decodeInstanceCommand("[]"));
}

}  // namespace
}  // namespace tarnwick
