// A local Minecraft server's process, played by fakegame started as "java": start and its stages, console and
// commands, stop (and a server that ignores it), exits before and after ready, a port in use, and a server that
// outlived the client and is recovered by the next one.

#include "core/events.h"
#include "gamedetect/minecraft_status.h"
#include "gameservers/minecraft/minecraft_server_manager.h"
#include "gameservers/minecraft/server_process.h"
#include "platform/platform_factory.h"
#include "support/fakegame.h"
#include "support/fixed_machine.h"
#include "support/temp_dir.h"
#include "support/wait.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <mutex>

namespace tarnwick {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::TempDir;
using testing::waitUntil;

using testing::FixedMachine;

// Keeps every event with its name, in arrival order; named copies matches out under the lock, so
// polling in waitUntil does not race with the emitters.
class RecordingEvents final : public EventSink {
public:
    void emitEvent(std::string_view name, const Json& payload) override {
        std::lock_guard lock(mu);
        events.emplace_back(std::string(name), payload);
    }
    std::vector<Json> named(std::string_view name) {
        std::lock_guard lock(mu);
        std::vector<Json> out;
        for (const auto& [n, p] : events) {
            if (n == name) out.push_back(p);
        }
        return out;
    }
    std::mutex mu;
    std::vector<std::pair<std::string, Json>> events;
};

// The fake runtime: fakegame copied as <jdk>/bin/java beside the release file a JDK has.
fs::path installFakeJava(const fs::path& jdk) {
    // Builds the layout of a JDK folder: the fakegame binary copied as bin/java and made
    // executable, and a release file declaring Java 21.0.5; the path of the java executable is
    // returned.
    fs::create_directories(jdk / "bin");
    fs::copy_file(FAKEGAME_PATH, jdk / "bin" / "java", fs::copy_options::overwrite_existing);
    ::chmod((jdk / "bin" / "java").c_str(), 0755);
    std::ofstream(jdk / "release") << "JAVA_VERSION=\"21.0.5\"\n";
    return jdk / "bin" / "java";
}

// Each test gets server "s1" in a temporary root, a free TCP port, a stub Java provider pointing
// at fakegame, and a process manager over the store.
class ServerProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        // root is set before openStore, which reads it.
        root = dir / "servers";
        java = installFakeJava(dir / "jdk");
        openStore();
        // The free port is written both to the record and to server.properties, so the fake server
        // and the status probe agree on it.
        port = testing::pickFreePort(SOCK_STREAM);
        MinecraftServer server;
        server.ID = "s1";
        server.Name = "Evening world";
        server.MinecraftVersion = "1.21.4";
        server.Directory = (root / "s1").string();
        server.Port = port;
        server.MemoryMB = 1024;
        server.CreatedAt = server.UpdatedAt = "2026-12-17T10:00:00Z";
        fs::create_directories(server.Directory);
        std::ofstream(root / "s1" / "server.properties") << "server-port=" << port << "\nserver-ip=127.0.0.1\n";
        ASSERT_TRUE(store->addServer(server));
        // The process manager is created last because it takes a raw pointer to the store.
        openProcesses();
    }

    void TearDown() override {
        // The process manager is destroyed first; then the scenario variable is cleared and any
        // server left to outlive its client is killed.
        processes.reset();
        ::unsetenv("FAKEGAME_SCENARIO");
        for (int pid : outlivingPids) ::kill(pid, SIGKILL);
    }

    void openStore() {
        MinecraftServerManagerOptions options;
        options.root = root;
        options.defaultRoot = root;
        // FixedMachine is used as the manager's machine.
        options.machine = std::make_shared<FixedMachine>();
        store = std::make_unique<MinecraftServerManager>(options);
        store->SetContext(events);
    }

    void openProcesses() {
        MinecraftProcessOptions options;
        options.store = store.get();
        // Stub Java provider: records the requested major version and hands back the fake java as
        // version 21 without downloading; askedMajor stays 0 while it is never called.
        options.java = [this](int major, const DownloadProgressCallback&, std::stop_token) -> Result<JavaInstallation> {
            askedMajor = major;
            return JavaInstallation{java, 21};
        };
        // Short bounds keep the tests quick; stopWait is how long a stop may take before the
        // process is killed, which the ignore-stop test depends on.
        options.timing.stopWait = 2s;
        options.timing.outputGrace = 500ms;
        options.timing.recoveredPoll = 100ms;
        processes = std::make_unique<MinecraftServerProcesses>(options);
    }

    // The scenario JSON is written to a file and its path exported; a child process started after
    // this inherits the variable.
    void scenario(const Json& value) {
        const fs::path file = dir / "scenario.json";
        std::ofstream(file) << value.dump();
        ::setenv("FAKEGAME_SCENARIO", file.c_str(), 1);
    }

    // Dereferenced without a check, since SetUp always adds "s1".
    MinecraftServer record() { return *store->GetServer("s1"); }

    // Consecutive repeats of a stage are collapsed, so the comparison checks the order of stages
    // and not how many status events each one sent.
    std::vector<std::string> stages() {
        std::vector<std::string> out;
        for (const auto& e : events->named("minecraft-server:status")) {
            std::string stage = e["stage"];
            if (out.empty() || out.back() != stage) out.push_back(stage);
        }
        return out;
    }

    // True when any console line of the given stream contains text.
    bool consoleHas(std::string_view stream, std::string_view text) {
        for (const auto& entry : processes->GetConsole("s1")) {
            if (entry.Stream == stream && entry.Line.find(text) != std::string::npos) return true;
        }
        return false;
    }

    TempDir dir;
    fs::path root;
    fs::path java;
    int port = 0;
    int askedMajor = 0;
    // Pids of servers meant to survive their client; TearDown kills them with SIGKILL.
    std::vector<int> outlivingPids;
    std::shared_ptr<RecordingEvents> events = std::make_shared<RecordingEvents>();
    std::unique_ptr<MinecraftServerManager> store;
    std::unique_ptr<MinecraftServerProcesses> processes;
};

TEST_F(ServerProcessTest, StartsThroughItsStagesTakesCommandsAndStops) {
    ASSERT_TRUE(processes->StartServer("s1"));
    // Start returns before the server is ready; readiness is awaited separately, with a bound of
    // 20 seconds.
    ASSERT_TRUE(processes->waitUntilReady("s1", 20s));
    // Version 1.21.4 asks the provider for Java 21.
    EXPECT_EQ(askedMajor, 21);
    EXPECT_TRUE(store->HasRunningServers());

    auto running = record();
    EXPECT_TRUE(running.Running && running.Ready);
    EXPECT_EQ(running.StartupStage, "ready");
    EXPECT_GT(running.PID, 0);
    EXPECT_GT(running.ProcessStartedAt, 0);
    EXPECT_EQ(stages(), (std::vector<std::string>{"starting_jvm", "loading_server", "loading_plugins",
                                                  "preparing_world", "generating_spawn", "ready"}));
    // A real status query on the configured port answers.
    EXPECT_TRUE(probeMinecraftJavaStatus("127.0.0.1", port, 2s)) << "the server answers on its configured port";

    // Starting again changes nothing.
    ASSERT_TRUE(processes->StartServer("s1"));
    EXPECT_EQ(record().PID, running.PID);

    // The embedded newline becomes a space, so the server receives one line, logged as "> say hi
    // there", which fakegame answers with "Unknown command".
    ASSERT_TRUE(processes->SendCommand("s1", "say hi\nthere"));
    EXPECT_TRUE(waitUntil([&] { return consoleHas("stdout", "Unknown command"); }));
    EXPECT_TRUE(consoleHas("command", "> say hi there"));
    // A command of only spaces is refused, and 1001 characters is over the length limit.
    EXPECT_EQ(processes->SendCommand("s1", "  ").errorText(), "command is required");
    EXPECT_EQ(processes->SendCommand("s1", std::string(1001, 'x')).errorText(), "command is too long");
    EXPECT_FALSE(events->named("minecraft-server:log").empty());

    ASSERT_TRUE(processes->StopServer("s1"));
    auto stopped = record();
    EXPECT_FALSE(stopped.Running || stopped.Ready);
    EXPECT_EQ(stopped.StartupStage, "stopped");
    EXPECT_EQ(stopped.PID, 0);
    EXPECT_FALSE(store->HasRunningServers());
    auto last = events->named("minecraft-server:status").back();
    EXPECT_EQ(last["stage"], "stopped");
    // A stop the client asked for carries no error in its final status.
    EXPECT_FALSE(last.contains("error")) << last.dump();
    EXPECT_EQ(processes->SendCommand("s1", "list").errorText(), "server is not running");

    // And it starts again.
    ASSERT_TRUE(processes->StartServer("s1"));
    ASSERT_TRUE(processes->waitUntilReady("s1", 20s));
    // The restart runs a new process, so the PID differs.
    EXPECT_NE(record().PID, running.PID);
    ASSERT_TRUE(processes->StopServer("s1"));
}

TEST_F(ServerProcessTest, AServerThatIgnoresStopIsKilledWithinTheBound) {
    // fakegame answers "stop" only by printing a line and keeps running, so the client has to kill
    // it.
    scenario({{"commands", {{"stop", {{"console", {"Stopping the server"}}}}}}});
    ASSERT_TRUE(processes->StartServer("s1"));
    ASSERT_TRUE(processes->waitUntilReady("s1", 20s));
    const int pid = record().PID;

    // StopServer returns once the process is killed after stopWait.
    ASSERT_TRUE(processes->StopServer("s1"));
    EXPECT_FALSE(record().Running);
    // Signal 0 only checks whether the pid exists; a non-zero result means the process is gone.
    EXPECT_NE(::kill(pid, 0), 0) << "the process is gone";
    auto last = events->named("minecraft-server:status").back();
    EXPECT_EQ(last["stage"], "stopped");
    EXPECT_FALSE(last.contains("error")) << "our own kill is no failure of the server: " << last.dump();
}

TEST_F(ServerProcessTest, AnExitIsReportedByWhetherTheServerWasReady) {
    struct Case {
        const char* name;
        Json scenario;
        const char* errorPrefix;
    };
    // One process exits before its "Done" line and one after it; the first must be reported as a
    // startup failure with a JSON detail, the second as a plain process exit with its status.
    const Case cases[] = {
        {"dies during start",
         {{"console", {"Exception in thread \"main\" java.lang.UnsupportedClassVersionError: requires Java 21"}},
          {"exitAfterMs", 50},
          {"exitCode", 1}},
         "SERVER_STARTUP_FAILED:"},
        {"dies after ready",
         {{"console", {"[10:00:00 INFO]: Done (1.0s)! For help, type \"help\""}}, {"exitAfterMs", 300}, {"exitCode", 3}},
         "SERVER_PROCESS_EXITED: exit status 3"},
    };
    for (const auto& c : cases) {
        {
            // Cleared under the lock, so each case only sees its own status events.
            std::lock_guard lock(events->mu);
            events->events.clear();
        }
        scenario(c.scenario);
        ASSERT_TRUE(processes->StartServer("s1")) << c.name;
        // The record changes first, its status event follows.
        ASSERT_TRUE(waitUntil([&] {
            auto statuses = events->named("minecraft-server:status");
            return !statuses.empty() && statuses.back()["stage"] == "stopped";
        })) << c.name;
        auto last = events->named("minecraft-server:status").back();
        ASSERT_TRUE(last.contains("error")) << c.name << ": " << last.dump();
        const std::string error = last["error"];
        EXPECT_TRUE(error.starts_with(c.errorPrefix)) << c.name << ": " << error;
        if (error.starts_with("SERVER_STARTUP_FAILED:")) {
            // substr(22) skips the 22 characters of "SERVER_STARTUP_FAILED:" and parses the JSON
            // detail that follows.
            auto failure = Json::parse(error.substr(22));
            EXPECT_EQ(failure["cause"], "exited");
            EXPECT_FALSE(failure.contains("rolledBack"));
            // The reason is the console line the process printed before exiting.
            EXPECT_EQ(failure["reason"],
                      "Exception in thread \"main\" java.lang.UnsupportedClassVersionError: requires Java 21");
        }
    }
    // After both exits nothing runs, so waiting for readiness fails at once with this error.
    EXPECT_EQ(processes->waitUntilReady("s1", 1s).errorText(), "server process is not running");
}

TEST_F(ServerProcessTest, APortInUseIsRefusedBeforeJavaStarts) {
    // Binds the server's port on loopback and listens on it, so the port is truly taken while
    // StartServer runs.
    int holder = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(holder, 1), 0);
    EXPECT_EQ(processes->StartServer("s1").errorText(), "PORT_IN_USE: " + std::to_string(port));
    // The Java provider was never called, so the port check comes before the runtime is fetched.
    EXPECT_EQ(askedMajor, 0);
    EXPECT_FALSE(record().Running);
    ::close(holder);
}

TEST_F(ServerProcessTest, AServerThatOutlivedTheClientIsRecoveredReadOnlyAndCanBeStopped) {
    // fakegame is told to keep running after its parent, the client, goes away.
    scenario({{"outliveParent", true}});
    ASSERT_TRUE(processes->StartServer("s1"));
    ASSERT_TRUE(processes->waitUntilReady("s1", 20s));
    const int pid = record().PID;
    // Saved so TearDown kills the process if the test fails before stopping it.
    outlivingPids.push_back(pid);

    // The client goes away without stopping its server.
    processes.reset();
    store.reset();
    ASSERT_EQ(::kill(pid, 0), 0) << "the server kept running";

    openStore();
    openProcesses();
    // A freshly loaded manager shows the server as not running until recovery adopts the process.
    EXPECT_FALSE(record().Running) << "not running until adopted";
    // Recovery marks the server running, ready and recovered with the old PID, and notes this on
    // the system console.
    processes->recoverRunningServers();
    auto recovered = record();
    EXPECT_TRUE(recovered.Running && recovered.Ready && recovered.Recovered);
    EXPECT_EQ(recovered.StartupStage, "recovered");
    EXPECT_EQ(recovered.PID, pid);
    EXPECT_TRUE(consoleHas("system", "Server process was recovered"));
    // The recovered process's input is not connected, so commands are refused.
    EXPECT_EQ(processes->SendCommand("s1", "list").errorText(),
              "SERVER_CONSOLE_READ_ONLY: commands are unavailable for a recovered server process");
    EXPECT_TRUE(processes->StartServer("s1")) << "a running server is not started twice";

    ASSERT_TRUE(processes->StopServer("s1"));
    EXPECT_FALSE(record().Running);
    EXPECT_FALSE(store->HasRunningServers());
}

TEST_F(ServerProcessTest, AJavaInAnotherFolderIsNotTakenForTheServer) {
    fs::create_directories(dir / "elsewhere");
    // A live java process with server-like arguments but started in a folder other than the
    // server's directory; its pid is written into the record, and recovery must not adopt it.
    testing::FakeGame other(dir / "elsewhere", "java", {"-jar", "server.jar", "nogui"}, {{"announcePorts", true}});
    store->updateServer("s1", [&](MinecraftServer& server) {
        server.PID = other.pid();
        return true;
    });
    processes.reset();
    store.reset();
    openStore();
    openProcesses();
    processes->recoverRunningServers();
    EXPECT_FALSE(record().Running);
}

}  // namespace
}  // namespace tarnwick
