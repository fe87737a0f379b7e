// Creating a Paper server against the fake vendor: from the catalogue to a ready server with every progress stage,
// the Java runtime fetched and checked, and each kind of failure rolled back with nothing left behind.

#include "core/events.h"
#include "gameservers/minecraft/java_runtime.h"
#include "gameservers/minecraft/minecraft_server_manager.h"
#include "gameservers/minecraft/paper_catalogue.h"
#include "gameservers/minecraft/server_creation.h"
#include "gameservers/minecraft/server_process.h"
#include "support/fake_process_source.h"
#include "support/fake_vendor.h"
#include "support/fakegame.h"
#include "support/nbt_writer.h"
#include "support/fixed_machine.h"
#include "support/temp_dir.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <mutex>

namespace tarnwick {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::FakeVendor;
using testing::FakeVendorOptions;
using testing::TempDir;

using testing::FixedMachine;

// Keeps only the "minecraft-server:progress" payloads, in arrival order. The mutex guards the list
// between emitEvent and stages().
class RecordingEvents final : public EventSink {
public:
    void emitEvent(std::string_view name, const Json& payload) override {
        std::lock_guard lock(mu);
        if (name == "minecraft-server:progress") progress.push_back(payload);
    }
    // Collapses runs of the same stage: events with stages a, a, b, a give a, b, a. A stage that
    // comes back later still shows up, which keeps the expected sequence strict.
    std::vector<std::string> stages() {
        std::lock_guard lock(mu);
        std::vector<std::string> out;
        for (const auto& e : progress) {
            std::string stage = e["stage"];
            if (out.empty() || out.back() != stage) out.push_back(stage);
        }
        return out;
    }
    std::mutex mu;
    std::vector<Json> progress;
};

// Everything a creation needs, against one fake vendor, in one folder.
struct CreationRig {
    // Builds the parts in dependency order: store, Java runtimes, processes, then creation. Each
    // later part gets raw pointers or callbacks into the earlier ones. dir and vendor are declared
    // first, so they exist before this body runs.
    explicit CreationRig(FakeVendorOptions vendorOptions = {}) : vendor(std::move(vendorOptions)) {
        root = dir / "data" / "servers";
        MinecraftServerManagerOptions storeOptions;
        storeOptions.root = root;
        storeOptions.defaultRoot = root;
        storeOptions.machine = std::make_shared<FixedMachine>();
        store = std::make_unique<MinecraftServerManager>(storeOptions);
        store->SetContext(events);

        const HttpHeaders agent = {{"User-Agent", "Tarnwick/test (support@example.invalid)"}};
        JavaRuntimeOptions javaOptions;
        javaOptions.http = vendor.client();
        javaOptions.adoptiumBaseUrl = vendor.url();
        javaOptions.headers = agent;
        // The lambda captures this, so the rig must stay at one address for as long as java lives.
        javaOptions.minecraftRoot = [this] { return root; };
        // Only the runtimes the client fetches itself: whatever Java this machine has stays out of the test.
        javaOptions.places = JavaDiscoveryPlaces{fixedEnvironment({}), {}};
        javaOptions.architecture = "x64";
        java = std::make_unique<JavaRuntimes>(javaOptions);

        MinecraftProcessOptions processOptions;
        processOptions.store = store.get();
        // The process manager asks for a runtime when it starts a server. That puts
        // downloading_java after configuring in the stage list.
        processOptions.java = [this](int major, const DownloadProgressCallback& progress, std::stop_token stop) {
            return java->ensure(major, progress, stop);
        };
        // A short stop wait and output grace keep the failure cases' shutdowns brief.
        processOptions.timing.stopWait = 3s;
        processOptions.timing.outputGrace = 500ms;
        processes = std::make_unique<MinecraftServerProcesses>(processOptions);

        MinecraftCreationOptions creationOptions;
        creationOptions.store = store.get();
        creationOptions.processes = processes.get();
        creationOptions.paper = std::make_shared<PaperCatalogue>(vendor.client(), vendor.url(), agent);
        creationOptions.processTable = std::make_shared<testing::FakeProcessSource>();
        creationOptions.readyTimeout = 30s;
        creation = std::make_unique<MinecraftServerCreation>(creationOptions);
    }
    // Processes are shut down before any member is destroyed. FAKEGAME_SCENARIO is cleared so a
    // scenario set for one case does not reach the next rig.
    ~CreationRig() {
        processes->Shutdown();
        ::unsetenv("FAKEGAME_SCENARIO");
    }

    CreatePaperServerRequest request() const {
        CreatePaperServerRequest r;
        // The '=' and the newline test the escaping in server.properties, which must show
        // "motd=Friday - friends night".
        r.Name = "Friday = friends\nnight";
        r.MinecraftVersion = "1.21.4";
        // A fresh free port on each call, so repeated creations in one rig do not collide. 1024 MB
        // is the smallest memory the checks accept.
        r.Port = testing::pickFreePort(SOCK_STREAM);
        r.MemoryMB = 1024;
        r.WorldMode = "new";
        return r;
    }

    // What is in the servers folder besides the index.
    std::vector<std::string> serverFolders() const {
        std::vector<std::string> names;
        std::error_code ec;
        // The error_code overload turns a missing root into an empty list instead of an exception.
        for (const auto& entry : fs::directory_iterator(root, ec)) {
            if (entry.path().filename() != "servers.json") names.push_back(entry.path().filename().string());
        }
        return names;
    }

    TempDir dir;
    FakeVendor vendor;
    fs::path root;
    std::shared_ptr<RecordingEvents> events = std::make_shared<RecordingEvents>();
    std::unique_ptr<MinecraftServerManager> store;
    std::unique_ptr<JavaRuntimes> java;
    std::unique_ptr<MinecraftServerProcesses> processes;
    std::unique_ptr<MinecraftServerCreation> creation;
};

TEST(MinecraftCreation, FromTheCatalogueToAReadyServerWithEveryStage) {
    CreationRig rig;
    auto request = rig.request();
    std::optional<MinecraftServer> beforeStart;
    // The callback gets the server record before its first start, which is why Running is expected
    // to be false at that point.
    auto created = rig.creation->create(request, [&](const MinecraftServer& s) { beforeStart = s; });
    ASSERT_TRUE(created) << created.errorText();

    EXPECT_EQ(rig.events->stages(),
              (std::vector<std::string>{"preparing", "downloading_paper", "configuring", "downloading_java", "starting",
                                        "loading_server", "loading_plugins", "preparing_world", "generating_spawn",
                                        "ready", "complete"}));
    // Progress may never go down, allowing 1e-9 for rounding, and must end at exactly 1.0. Every
    // event must carry the new server's ID.
    double last = 0;
    for (const auto& e : rig.events->progress) {
        EXPECT_EQ(e["serverId"], created->ID);
        EXPECT_GE(e["progress"].get<double>() + 1e-9, last) << e.dump();
        last = e["progress"];
    }
    EXPECT_EQ(last, 1.0);
    bool sawBytes = false;
    for (const auto& e : rig.events->progress) {
        // value() gives 0 when totalBytes is absent. At least one downloading_paper event must
        // report a positive total.
        if (e["stage"] == "downloading_paper" && e.value("totalBytes", 0) > 0) sawBytes = true;
    }
    EXPECT_TRUE(sawBytes) << "the download reports its byte figures";

    ASSERT_TRUE(beforeStart);
    EXPECT_EQ(beforeStart->ID, created->ID);
    EXPECT_FALSE(beforeStart->Running);
    EXPECT_TRUE(created->Running && created->Ready);
    EXPECT_EQ(created->Name, "Friday = friends\nnight");
    EXPECT_EQ(created->PaperBuild, "232");

    const fs::path folder = rig.root / created->ID;
    EXPECT_EQ(created->Directory, folder.string());
    EXPECT_EQ(rig.serverFolders(), std::vector<std::string>{created->ID});
    EXPECT_EQ(testing::readText(folder / "eula.txt"), "eula=true\n");
    const std::string properties = testing::readText(folder / "server.properties");
    EXPECT_NE(properties.find("server-port=" + std::to_string(request.Port) + "\n"), std::string::npos);
    EXPECT_NE(properties.find("server-ip=127.0.0.1\n"), std::string::npos);
    EXPECT_NE(properties.find("motd=Friday - friends night\n"), std::string::npos) << properties;
    EXPECT_NE(properties.find("online-mode=true\n"), std::string::npos);
    EXPECT_TRUE(fs::is_directory(folder / "plugins"));
    EXPECT_TRUE(fs::is_regular_file(folder / "server.jar"));
    EXPECT_TRUE(fs::exists(folder / "server-manifest.json"));
    // The runtime is unpacked under data/java, beside the servers root, named by major version, OS
    // and architecture.
    EXPECT_TRUE(fs::is_directory(rig.dir / "data" / "java" / "temurin-21-linux-x64"));
    EXPECT_EQ(rig.store->GetServers().size(), 1u);

    auto paths = rig.vendor.requestedPaths();
    auto asked = [&](std::string_view prefix) {
        return std::any_of(paths.begin(), paths.end(), [&](const std::string& p) { return p.starts_with(prefix); });
    };
    EXPECT_TRUE(asked("/v3/projects/paper/versions/1.21.4/builds"));
    EXPECT_TRUE(asked("/v3/assets/latest/21/hotspot"));
    EXPECT_TRUE(asked("/v3/binary/latest/21/ga/linux/x64/jre/hotspot/normal/eclipse"));

    // A second server finds the runtime already there.
    auto second = rig.creation->create(rig.request());
    ASSERT_TRUE(second) << second.errorText();
    paths = rig.vendor.requestedPaths();
    EXPECT_EQ(std::count_if(paths.begin(), paths.end(),
                            [](const std::string& p) { return p.starts_with("/v3/binary/"); }),
              1);
}

TEST(MinecraftCreation, AMissingJreIsReplacedByTheJdk) {
    // With no JRE for 21, creation must fetch the jdk image through the binary endpoint instead.
    CreationRig rig(FakeVendorOptions{.noJre = {21}});
    auto created = rig.creation->create(rig.request());
    ASSERT_TRUE(created) << created.errorText();
    auto paths = rig.vendor.requestedPaths();
    EXPECT_TRUE(std::any_of(paths.begin(), paths.end(), [](const std::string& p) {
        return p.starts_with("/v3/binary/latest/21/ga/linux/x64/jdk/");
    }));
}

TEST(MinecraftCreation, EveryFailureIsRolledBackWithNothingLeftBehind) {
    struct Case {
        const char* name;
        FakeVendorOptions vendor;
        Json scenario;  // the server's behaviour, when not the default
        std::vector<std::string> expected;  // parts of the error
    };
    // A corrupted runtime surfaces as a startup failure, with the Java error nested inside,
    // because the runtime is fetched at first start. runtimeEntry puts an entry named
    // "../escape.txt" into the archive. The last case has the fake print a load error and exit
    // with code 1 after 100ms.
    const Case cases[] = {
        {"the Paper jar does not match its digest", {.corrupt = {"paper"}}, nullptr,
         {"download Paper: checksum mismatch"}},
        {"the runtime does not match its digest", {.corrupt = {"runtime"}}, nullptr,
         {"SERVER_STARTUP_FAILED:", "\"cause\":\"start_failed\"", "JAVA_DOWNLOAD_FAILED: Java 21", "checksum mismatch",
          "\"rolledBack\":true"}},
        {"the runtime archive climbs out of its folder", {.runtimeEntry = "../escape.txt"}, nullptr,
         {"SERVER_STARTUP_FAILED:", "start_failed", "invalid Java archive path", "escape.txt"}},
        {"the server dies on its first start", {},
         {{"console", {"[10:00:00 ERROR]: Failed to load level \"world\""}}, {"exitAfterMs", 100}, {"exitCode", 1}},
         {"SERVER_STARTUP_FAILED:", "\"cause\":\"exited\"", "Failed to load level", "\"rolledBack\":true"}},
    };
    for (const auto& c : cases) {
        // Each case gets a fresh rig, so one case's leftovers cannot hide another's.
        CreationRig rig(c.vendor);
        // A null scenario leaves the environment alone, so the fake keeps its default behaviour.
        if (!c.scenario.is_null()) {
            std::ofstream(rig.dir / "scenario.json") << c.scenario.dump();
            ::setenv("FAKEGAME_SCENARIO", (rig.dir / "scenario.json").c_str(), 1);
        }
        auto created = rig.creation->create(rig.request());
        // A creation that unexpectedly succeeds stops the whole test. Each expected part must then
        // appear somewhere in the error text.
        ASSERT_FALSE(created) << c.name;
        for (const auto& part : c.expected) {
            EXPECT_NE(created.errorText().find(part), std::string::npos) << c.name << ": " << created.errorText();
        }
        // Rollback must remove the folder, the index entry and any running process.
        EXPECT_TRUE(rig.serverFolders().empty()) << c.name;
        EXPECT_TRUE(rig.store->GetServers().empty()) << c.name;
        EXPECT_FALSE(rig.store->HasRunningServers()) << c.name;
        // Nothing was written beside the runtimes' folder either.
        EXPECT_FALSE(fs::exists(rig.dir / "data" / "escape.txt")) << c.name;
        EXPECT_FALSE(fs::exists(rig.dir / "data" / "java" / "escape.txt")) << c.name;
        std::error_code ec;
        // Folders starting with ".temurin" are temporary unpack folders and must not survive a
        // failed install.
        for (const auto& entry : fs::directory_iterator(rig.dir / "data" / "java", ec)) {
            EXPECT_FALSE(entry.path().filename().string().starts_with(".temurin")) << c.name << ": temporary folder left";
        }
    }
}

TEST(MinecraftCreation, RequestsAreCheckedBeforeAnythingIsWritten) {
    CreationRig rig;
    // Binds to loopback port 0, so the kernel picks a free port. getsockname reads that port back.
    // The listening socket keeps it taken for the PORT_IN_USE case.
    int held = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(held, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(held, 1), 0);
    socklen_t length = sizeof address;
    ::getsockname(held, reinterpret_cast<sockaddr*>(&address), &length);
    const int heldPort = ntohs(address.sin_port);

    fs::create_directories(rig.dir / "not-a-world");
    // The imported level.dat claims 1.21.5, newer than the 1.21.4 requested.
    testing::writeBytes(rig.dir / "newer" / "level.dat", testing::gzipped(testing::levelDatDocument("N", "1.21.5", 1)));

    struct Case {
        std::function<void(CreatePaperServerRequest&)> change;
        std::string error;
    };
    // Each case changes one field of an otherwise valid request. The error must start with the
    // given text. 64 GiB is above what FixedMachine allows, and only the prefix of that message is
    // checked. Import without a WorldPath is rejected as an invalid path.
    const std::vector<Case> cases = {
        {[](auto& r) { r.Name = "  "; }, "server name is required"},
        {[](auto& r) { r.MinecraftVersion = ""; }, "Minecraft version is required"},
        {[](auto& r) { r.Port = 80; }, "port must be between 1024 and 65535"},
        {[](auto& r) { r.MemoryMB = 512; }, "at least 1024 MB of memory is required"},
        {[](auto& r) { r.MemoryMB = 64 * 1024; }, "MEMORY_LIMIT_EXCEEDED: maximum is"},
        {[](auto& r) { r.WorldMode = "copy"; }, "invalid world mode"},
        {[&](auto& r) { r.Port = heldPort; }, "PORT_IN_USE: " + std::to_string(heldPort)},
        {[](auto& r) { r.WorldMode = "import"; }, "invalid world path"},
        {[&](auto& r) {
             r.WorldMode = "import";
             r.WorldPath = (rig.dir / "not-a-world").string();
         },
         "selected folder is not a Minecraft world"},
        {[&](auto& r) {
             r.WorldMode = "import";
             r.WorldPath = (rig.dir / "newer").string();
         },
         "WORLD_VERSION_TOO_NEW: 1.21.5"},
    };
    for (const auto& c : cases) {
        auto request = rig.request();
        c.change(request);
        auto created = rig.creation->create(request);
        ASSERT_FALSE(created) << c.error;
        EXPECT_TRUE(created.errorText().starts_with(c.error)) << created.errorText();
        EXPECT_TRUE(rig.serverFolders().empty()) << c.error;
    }
    ::close(held);
    // Across all the cases no vendor request was made, so every check runs before the catalogue is
    // asked.
    EXPECT_TRUE(rig.vendor.requestedPaths().empty()) << "no request reached a vendor";
}

TEST(MinecraftCreation, AnImportedWorldIsCopiedAsWorldWithItsBackup) {
    CreationRig rig;
    const fs::path world = rig.dir / "saves" / "Sky Island";
    testing::writeBytes(world / "level.dat", testing::gzipped(testing::levelDatDocument("Sky Island", "1.21.1", 3955)));
    // A 5000-byte region file, compared byte for byte after the copy, shows the world folder is
    // copied and not just created.
    testing::writeBytes(world / "region" / "r.0.0.mca", std::string(5000, 'r'));
    auto request = rig.request();
    request.WorldMode = "import";
    request.WorldPath = world.string();
    request.CreateBackup = true;
    auto created = rig.creation->create(request);
    ASSERT_TRUE(created) << created.errorText();
    const fs::path folder = created->Directory;
    EXPECT_EQ(testing::readText(folder / "world" / "region" / "r.0.0.mca"), std::string(5000, 'r'));
    EXPECT_TRUE(fs::is_regular_file(folder / "backups" / "imported-world.zip"));
    EXPECT_EQ(created->WorldSource, world.string());
    auto stages = rig.events->stages();
    // The backup and the world copy both happen before the Paper download.
    EXPECT_EQ(std::vector<std::string>(stages.begin(), stages.begin() + 4),
              (std::vector<std::string>{"preparing", "backup", "copying_world", "downloading_paper"}));
}

}  // namespace
}  // namespace tarnwick
