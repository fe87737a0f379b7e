// `tarnwick server ...` as a user on a machine without a desktop runs it: a Paper server created from the fake
// vendor, started, exposed through a relay of tarnwickd, stopped by a later command, deleted.

#include "support/fake_vendor.h"
#include "support/fakegame.h"
#include "support/loopback_servers.h"
#include "support/process.h"
#include "support/tarnwickd.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>

namespace tarnwick {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Result of one command run; exitCode stays -1 when the command has not ended within run's limit,
// so a check against 0 or 1 fails instead of passing by chance.
struct CommandRun {
    int exitCode = -1;
    std::vector<std::string> output;  // standard output, line by line
    std::string errors;
};

// Each test gets its own tarnwickd, fake vendor and temporary home, and every command it runs sees
// only these through environment().
class ServerCommand : public ::testing::Test {
protected:
    // The bundle joins the CA files of tarnwickd and the fake vendor, and environment() hands it
    // over as TARNWICK_CA_FILE, so a command accepts TLS from either server.
    ServerCommand() : service(testing::TarnwickdOptions{1, true}) {
        testing::writeCaBundle(home / "trusted.pem", {service.caFile(), vendor.caFile()});
        // The servers a command starts outlive it, as real ones do; the test ends them itself.
        std::ofstream(home / "scenario.json") << R"({"outliveParent": true})";
    }

    // The destructor body runs before the members are destroyed, so home and its servers.json
    // still exist here.
    ~ServerCommand() override {
        // Whatever a failed test left running.
        std::ifstream index(home / "data" / "tarnwick" / "servers" / "servers.json");
        auto servers = parseJson(std::string(std::istreambuf_iterator<char>(index), {}));
        if (servers && servers->is_array()) {
            for (const auto& server : *servers) {
                // Only positive pids are signalled, because kill with 0 or a negative pid would
                // reach a whole process group, the test runner's included.
                if (int pid = server.value("pid", 0); pid > 0) ::kill(pid, SIGKILL);
            }
        }
    }

    // The three vendor APIs all point at the one fake vendor URL, and API_BASE_URL and region
    // discovery both point at this test's tarnwickd.
    std::map<std::string, std::string> environment() const {
        return {{"HOME", home.path().string()},
                {"XDG_CONFIG_HOME", (home / "config").string()},
                {"XDG_DATA_HOME", (home / "data").string()},
                {"XDG_RUNTIME_DIR", (home / "run").string()},
                {"JAVA_HOME", ""},
                {"TARNWICK_CA_FILE", (home / "trusted.pem").string()},
                {"TARNWICK_PAPER_API_URL", vendor.url()},
                {"TARNWICK_ADOPTIUM_API_URL", vendor.url()},
                {"TARNWICK_MODRINTH_API_URL", vendor.url()},
                {"FAKEGAME_SCENARIO", (home / "scenario.json").string()},
                {"API_BASE_URL", service.api()},
                {"REGION_DISCOVERY_URL", service.api() + "/api/v1/client-region"}};
    }

    // Prepends "server", so start({"list"}) runs `tarnwick server list`; input, when given, is
    // handed to the child together with its arguments and environment.
    std::unique_ptr<testing::ChildProcess> start(const std::vector<std::string>& args, const std::string& input = "") {
        std::vector<std::string> all = {"server"};
        all.insert(all.end(), args.begin(), args.end());
        return std::make_unique<testing::ChildProcess>(TARNWICK_PATH, all, environment(), true, input);
    }

    // Runs a command to its end, reading its output as it comes.
    CommandRun run(const std::vector<std::string>& args, std::chrono::seconds limit = 60s) {
        // Stdout is read line by line, and stderr is drained on every pass; the exit is only
        // polled once a 200 ms read returns no line.
        auto command = start(args);
        CommandRun result;
        auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            auto line = command->readLine(200ms);
            result.errors += command->drainStderr();
            if (line) result.output.push_back(*line);
            else if (auto code = command->wait(0ms)) {
                result.exitCode = *code;
                break;
            }
        }
        while (auto line = command->readLine(100ms)) result.output.push_back(*line);
        result.errors += command->drainStderr(100ms);
        return result;
    }

    // Only the last stdout line is parsed; earlier lines are ignored.
    Json runJson(const std::vector<std::string>& args) {
        auto result = run(args, 120s);
        // EXPECT rather than ASSERT because gtest allows ASSERT only in functions returning void;
        // on failure a null Json comes back and the test goes on.
        EXPECT_EQ(result.exitCode, 0) << result.errors;
        if (result.output.empty()) return nullptr;
        auto parsed = parseJson(result.output.back());
        EXPECT_TRUE(parsed) << result.output.back();
        return parsed ? *parsed : Json(nullptr);
    }

    void signIn() {
        // The password goes in on stdin with a trailing newline, as --password-stdin reads it, and
        // stays off the command line.
        auto login = std::make_unique<testing::ChildProcess>(
            TARNWICK_PATH, std::vector<std::string>{"login", "--email", service.ready()["demoUser"]["email"], "--password-stdin"},
            environment(), true, service.ready()["demoUser"]["password"].get<std::string>() + "\n");
        // value_or(-1) turns a login that has not ended within 20 s into a failure.
        ASSERT_EQ(login->wait(20s).value_or(-1), 0) << login->drainStderr(200ms);
    }

    testing::Tarnwickd service;
    testing::FakeVendor vendor;
    testing::TempDir home;
};

// A Minecraft server-list status request through `address` answers with a status.
bool answersStatusPing(const std::string& address) {
    int fd = testing::connectTcp(address.substr(0, address.find(':')), std::stoi(address.substr(address.find(':') + 1)));
    if (fd < 0) return false;
    // The length 19 is passed explicitly because the literal holds NUL bytes; the literal is split
    // after \x09 because a hex escape would otherwise swallow the digits that follow it.
    const std::string statusRequest("\x10\x00\xff\x05\x09" "127.0.0.1" "\x63\xdd\x01\x01\x00", 19);
    // Any 16 bytes back within the timeout count as an answer; their content is not checked.
    bool answered = testing::sendAll(fd, statusRequest) && !testing::receiveExactly(fd, 16, 5000).empty();
    ::close(fd);
    return answered;
}

TEST_F(ServerCommand, CreatesStartsExposesStopsAndDeletesAServer) {
    signIn();
    // The version list comes from the fake vendor, and its first entry must be 1.21.4.
    auto versions = runJson({"versions", "minecraft"});
    ASSERT_TRUE(versions.is_array());
    EXPECT_EQ(versions.at(0)["version"], "1.21.4");

    // A free port is picked beforehand so that the record and every later status ping can use a
    // known port.
    int port = testing::pickFreePort(SOCK_STREAM);
    auto created = run({"create", "minecraft", "--name", "Friday", "--version", "1.21.4", "--memory", "1024", "--port",
                        std::to_string(port)},
                       180s);
    ASSERT_EQ(created.exitCode, 0) << created.errors;
    // Progress as "STAGE PERCENT MESSAGE", from the download to the ready server.
    for (const char* line : {"\npreparing 3 Preparing server\n", "\ndownloading_paper ", "\ndownloading_java ",
                             "\ncomplete 100 Server is ready\n"}) {
        // Progress goes to stderr; a newline is put in front of it so that a first line can match
        // patterns that start with "\n", and each pattern matches only from the start of a line.
        EXPECT_NE(("\n" + created.errors).find(line), std::string::npos) << line << " in\n" << created.errors;
    }
    ASSERT_FALSE(created.output.empty());
    auto record = parseJson(created.output.back());
    ASSERT_TRUE(record) << created.output.back();
    std::string id = (*record)["id"];
    EXPECT_EQ((*record)["port"], port);
    EXPECT_EQ((*record)["ready"], true);

    // The server outlived the command; the next one finds it running and exposes it.
    auto listed = runJson({"list"});
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0]["running"], true);
    EXPECT_EQ(listed[0]["recovered"], true);

    // Quick connect for Minecraft exposes the local server that runs, whatever detection makes of it.
    {
        // The block scope destroys the quick-connect child before the next command starts.
        testing::ChildProcess quick(TARNWICK_PATH, {"quick-connect", "--game", "minecraft"}, environment(), true);
        auto line = quick.readLine(60s);
        ASSERT_TRUE(line) << quick.drainStderr(200ms);
        auto result = parseJson(*line);
        ASSERT_TRUE(result) << *line;
        EXPECT_EQ((*result)["minecraftPort"], port);
        EXPECT_TRUE(answersStatusPing((*result)["externalAddress"]));
        // SIGTERM is the normal way to end it, so an exit code of 0 is expected; the log must name
        // the managed server by its id.
        quick.signal(SIGTERM);
        EXPECT_EQ(quick.wait(20s).value_or(-1), 0);
        EXPECT_NE(quick.drainStderr(200ms).find("[APP] QuickConnect: using managed Minecraft server " + id), std::string::npos);
    }

    // With --expose the command keeps running after printing its JSON line, and the exposure lasts
    // only as long as the process does.
    auto exposing = start({"start", id, "--expose"});
    auto line = exposing->readLine(60s);
    ASSERT_TRUE(line) << exposing->drainStderr(200ms);
    auto exposed = parseJson(*line);
    ASSERT_TRUE(exposed) << *line;
    EXPECT_EQ((*exposed)["portForwarding"], true);
    std::string address = (*exposed)["externalAddress"];
    EXPECT_TRUE(answersStatusPing(address)) << address;
    exposing->signal(SIGTERM);
    EXPECT_EQ(exposing->wait(20s).value_or(-1), 0) << exposing->drainStderr(200ms);
    // Once the exposing process has ended, the external address no longer answers.
    EXPECT_FALSE(answersStatusPing(address));

    // A recovered server has no console input; stopping it ends its process.
    auto command = run({"command", id, "say", "hello"});
    // Failures exit 1 and put "tarnwick server: CODE" on stderr.
    EXPECT_EQ(command.exitCode, 1);
    EXPECT_NE(command.errors.find("tarnwick server: SERVER_CONSOLE_READ_ONLY"), std::string::npos) << command.errors;
    auto stopped = runJson({"stop", id});
    EXPECT_EQ(stopped["running"], false);
    // After stop, nothing answers on the server's own local port.
    EXPECT_FALSE(answersStatusPing("127.0.0.1:" + std::to_string(port)));

    // Started by a command, it returns once ready and keeps running after the command.
    auto started = runJson({"start", id});
    EXPECT_EQ(started["ready"], true);
    EXPECT_TRUE(answersStatusPing("127.0.0.1:" + std::to_string(port)));
    // Without --follow, console prints what it has and exits 0.
    auto console = run({"console", id});
    EXPECT_EQ(console.exitCode, 0);
    EXPECT_FALSE(console.output.empty());
    // Stopped again here because the plugin steps below work on a stopped server.
    runJson({"stop", id});

    // Plugins of a stopped server: installed with what they need, removed by their project.
    auto installed = runJson({"plugins", "install", id, "Wp7sG2xN"});
    // Installing one project gives two entries, so it brings one more project with it; removing it
    // by its project id leaves only that other project.
    EXPECT_EQ(installed["installedPlugins"].size(), 2u);
    auto removed = runJson({"plugins", "remove", id, "Wp7sG2xN"});
    ASSERT_EQ(removed["installedPlugins"].size(), 1u);
    EXPECT_EQ(removed["installedPlugins"][0]["projectId"], "Lk3mQ9aZ");

    auto deleted = run({"delete", id});
    EXPECT_EQ(deleted.exitCode, 0) << deleted.errors;
    // After delete, list returns an empty array.
    EXPECT_EQ(runJson({"list"}).size(), 0u);
}

// The client's log, gathered as it comes: standard error can be read only once.
struct ClientLog {
    // Gathered stderr stays in text_, so a later waitFor or text() also sees text from earlier
    // calls; if the text is already there, the method returns at once without draining.
    bool waitFor(testing::ChildProcess& client, const std::string& text, std::chrono::milliseconds timeout) {
        auto deadline = std::chrono::steady_clock::now() + timeout;
        while (text_.find(text) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
            text_ += client.drainStderr(100ms);
        }
        return text_.find(text) != std::string::npos;
    }
    const std::string& text() const { return text_; }

private:
    std::string text_;
};

TEST_F(ServerCommand, ActsThroughTheClientThatRunsForThisUser) {
    // A headless client runs for this user in the same home, and the commands below go through it.
    testing::ChildProcess client(TARNWICK_PATH, {"--headless"}, environment(), true);
    ClientLog log;
    ASSERT_TRUE(log.waitFor(client, "[APP] Application started", 20s)) << log.text();

    int port = testing::pickFreePort(SOCK_STREAM);
    auto created = run({"create", "minecraft", "--name", "Shared", "--version", "1.21.4", "--memory", "1024", "--port",
                        std::to_string(port)},
                       180s);
    ASSERT_EQ(created.exitCode, 0) << created.errors;
    EXPECT_NE(created.errors.find("\ncomplete 100 Server is ready\n"), std::string::npos) << created.errors;
    ASSERT_FALSE(created.output.empty());
    auto record = parseJson(created.output.back());
    ASSERT_TRUE(record) << created.output.back();
    const std::string id = (*record)["id"];
    // The client's log records that it ran the create command itself.
    EXPECT_TRUE(log.waitFor(client, "[SERVER_COMMAND] Running \"create\"", 5s)) << log.text();

    // The client itself runs the server (it is not one recovered from a command that ended), and the window
    // was not asked to come forward.
    auto listed = runJson({"list"});
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0]["running"], true);
    EXPECT_EQ(listed[0]["recovered"], false);
    // The client log must hold no show request, so the window was never asked to come forward.
    EXPECT_EQ(log.text().find("Received command: show"), std::string::npos);

    // Following the console lasts until Ctrl+C; the client goes on.
    auto follow = start({"console", id, "--follow"});
    // The first console line proves the follow is running before SIGINT is sent.
    ASSERT_TRUE(follow->readLine(20s)) << follow->drainStderr(200ms);
    follow->signal(SIGINT);
    EXPECT_EQ(follow->wait(10s).value_or(-1), 0);

    auto command = run({"command", id, "say", "hello"});
    EXPECT_EQ(command.exitCode, 0) << command.errors;
    auto stopped = runJson({"stop", id});
    EXPECT_EQ(stopped["running"], false);
    auto missing = run({"start", "no-such-server"});
    EXPECT_EQ(missing.exitCode, 1);
    // An unknown id exits 1 here as it does without a client.
    EXPECT_NE(missing.errors.find("tarnwick server: server not found"), std::string::npos) << missing.errors;

    client.signal(SIGTERM);
    EXPECT_EQ(client.wait(20s).value_or(-1), 0);
}

TEST_F(ServerCommand, FailuresExitOneWithTheirCode) {
    // The port is taken by another program.
    int holder = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(holder, 1), 0);
    socklen_t length = sizeof address;
    ::getsockname(holder, reinterpret_cast<sockaddr*>(&address), &length);
    int port = ntohs(address.sin_port);

    struct Case {
        std::vector<std::string> args;
        std::string error;
    };
    const std::vector<Case> cases = {
        {{"create", "minecraft", "--name", "Taken", "--version", "1.21.4", "--memory", "1024", "--port",
          std::to_string(port)},
         "tarnwick server: PORT_IN_USE: " + std::to_string(port)},
        {{"create", "chess", "--name", "X", "--version", "1"}, "tarnwick server: unknown game \"chess\""},
        {{"start", "no-such-server"}, "tarnwick server: server not found"},
        {{"start", "no-such-server", "--expose"}, "tarnwick server: not authenticated"},
    };
    for (const auto& c : cases) {
        auto result = run(c.args);
        EXPECT_EQ(result.exitCode, 1) << c.error;
        EXPECT_NE(result.errors.find(c.error), std::string::npos) << c.error << " in\n" << result.errors;
        // A failing command prints nothing on stdout; its error goes to stderr only.
        EXPECT_TRUE(result.output.empty());
    }
    ::close(holder);
    // The failed creates left no server behind.
    EXPECT_EQ(runJson({"list"}).size(), 0u);
}

}  // namespace
}  // namespace tarnwick
