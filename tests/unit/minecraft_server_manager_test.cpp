// The local Minecraft servers' store: loading and saving servers.json, the settings the user edits, deleting,
// and switching the servers folder.

#include "core/config/config.h"
#include "core/events.h"
#include "core/storage/storage.h"
#include "gameservers/minecraft/minecraft_server_manager.h"
#include "gameservers/minecraft/server_folders.h"
#include "gameservers/servers_folder.h"
#include "platform/secret_key_store.h"
#include "support/log_capture.h"
#include "support/fixed_machine.h"
#include "support/temp_dir.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

namespace tarnwick {
namespace {

namespace fs = std::filesystem;
using testing::LogCapture;
using testing::readText;
using testing::TempDir;
using testing::writeText;

using testing::FixedMachine;

// Event sink that appends each emitted name and payload in arrival order; the mutex serializes
// appends to the shared vector.
class RecordingEvents final : public EventSink {
public:
    void emitEvent(std::string_view name, const Json& payload) override {
        std::lock_guard lock(mu);
        events.emplace_back(std::string(name), payload);
    }
    std::mutex mu;
    std::vector<std::pair<std::string, Json>> events;
};

// A loopback listener holding a port, as another program would.
class PortHolder {
public:
    // Binds a loopback TCP socket, starts listening and reads back the port the kernel assigned;
    // while the object lives, that port is busy for anyone else.
    PortHolder() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Port 0: the kernel picks an ephemeral port, which lies in the servers' range.
        socklen_t length = sizeof address;
        ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(fd_, 1);
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
    }
    ~PortHolder() { ::close(fd_); }
    int port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
};

// Builds a stopped record whose Directory is root/id, on port 25565 with 2048 MB; the folder
// itself is not created, so each test decides whether it exists.
MinecraftServer serverIn(const fs::path& root, std::string id, std::string createdAt) {
    MinecraftServer s;
    s.ID = std::move(id);
    s.Name = "Server " + s.ID;
    s.MinecraftVersion = "1.20.4";
    s.PaperBuild = "499";
    s.Directory = (root / s.ID).string();
    s.Port = 25565;
    s.MemoryMB = 2048;
    s.LevelName = "world";
    s.CreatedAt = std::move(createdAt);
    s.UpdatedAt = s.CreatedAt;
    s.StartupStage = "stopped";
    return s;
}

// Writes servers.json with a two-space indent, the same layout the store writes, creating the root
// first.
void writeIndex(const fs::path& root, const std::vector<MinecraftServer>& servers) {
    fs::create_directories(root);
    writeText(root / "servers.json", encodeRecordList(servers).dump(2));
}

// Opens a manager on root with a sibling default-root folder, a fixed machine and a clock that
// always returns the same timestamp, so UpdatedAt values are predictable.
struct Store {
    explicit Store(const fs::path& root)
        : manager(MinecraftServerManagerOptions{root, root.parent_path() / "default-root",
                                                std::make_shared<FixedMachine>(),
                                                [] { return std::string("2026-12-17T18:00:00Z"); }, nullptr}) {}
    MinecraftServerManager manager;
};

// For each damaged servers.json, loading logs the failure, lists no servers and leaves the file
// untouched; the first save then moves the old content to a servers.json.unreadable- file before
// writing a fresh index, so a new store loads exactly the one registered server.
TEST(MinecraftServerStore, ADamagedIndexIsKeptAsideNotOverwritten) {
    const std::vector<std::string> damaged = {
        "[{\"id\": \"a\", ",                      // cut short
        "{\"id\": \"a\"}",                        // not a list
        "[{\"id\": \"a\", \"port\": \"25565\"}]"  // a record with a field of the wrong type
    };
    for (const auto& content : damaged) {
        // A fresh folder per case keeps aside copies from earlier cases out of the count.
        TempDir dir;
        const fs::path root = dir / "servers";
        fs::create_directories(root);
        writeText(root / "servers.json", content);
        LogCapture log;
        Store store(root);
        EXPECT_TRUE(log.contains("[MINECRAFT] Failed to load managed servers")) << content;
        EXPECT_TRUE(store.manager.GetServers().empty());
        EXPECT_EQ(readText(root / "servers.json"), content) << "a load alone changes nothing";

        ASSERT_TRUE(store.manager.RegisterCloudWorld("77", "imp", MinecraftWorld{.Name = "W"}).ok());
        std::vector<fs::path> aside;
        // Only the prefix of the aside name is fixed here, so matches are collected by prefix.
        for (const auto& entry : fs::directory_iterator(root)) {
            if (entry.path().filename().string().starts_with("servers.json.unreadable-")) aside.push_back(entry.path());
        }
        ASSERT_EQ(aside.size(), 1u) << content;
        EXPECT_EQ(readText(aside[0]), content);
        EXPECT_EQ(Store(root).manager.GetServers().size(), 1u);
    }
}

TEST(MinecraftServerStore, LoadingResetsRunStateAndNeverRecreatesADeletedFolder) {
    TempDir dir;
    const fs::path root = dir / "servers";
    MinecraftServer kept = serverIn(root, "kept", "2026-01-02T00:00:00Z");
    MinecraftServer gone = serverIn(root, "gone", "2026-01-01T00:00:00Z");
    // Every run-time field gets a non-default value, so the load has to clear each one.
    for (auto* s : {&kept, &gone}) {
        s->Running = s->Ready = s->Recovered = s->PortForwarding = true;
        s->StartupStage = "ready";
        s->StartupProgress = 1;
        s->PID = 999999;
        s->ProcessStartedAt = 1;
        s->ExternalAddress = "eu1:40000";
        s->PortForwardError = "X";
    }
    // Only kept gets a folder; gone's is missing when the store loads.
    fs::create_directories(kept.Directory);
    writeIndex(root, {kept, gone});

    LogCapture log;
    Store store(root);
    EXPECT_FALSE(fs::exists(gone.Directory)) << "a folder the user deleted stays deleted";
    EXPECT_TRUE(log.contains("Server folder of gone is missing"));
    // Loading writes a manifest into the folder that does exist.
    EXPECT_TRUE(fs::exists(fs::path(kept.Directory) / "server-manifest.json"));

    auto servers = store.manager.GetServers();
    ASSERT_EQ(servers.size(), 2u);
    // gone has the earlier CreatedAt, so it is listed first.
    EXPECT_EQ(servers[0].ID, "gone");  // ordered by creation
    for (const auto& s : servers) {
        EXPECT_FALSE(s.Running || s.Ready || s.Recovered || s.PortForwarding) << s.ID;
        EXPECT_EQ(s.StartupStage, "stopped");
        EXPECT_EQ(s.StartupProgress, 0);
        EXPECT_EQ(s.PID, 0);
        EXPECT_EQ(s.ProcessStartedAt, 0);
        EXPECT_EQ(s.ExternalAddress, "");
        // The file has no LastUsedAt, so the loaded value falls back to UpdatedAt.
        EXPECT_EQ(s.LastUsedAt, s.UpdatedAt);
    }
}

TEST(MinecraftServerStore, SaveAndLoadRoundTrip) {
    TempDir dir;
    const fs::path root = dir / "servers";
    MinecraftServer local = serverIn(root, "local", "2026-01-02T00:00:00Z");
    local.InstalledPlugins = {{"p", "v", "Plugin", "1.0", "plugin.jar", "2026-01-02T00:00:00Z"}};
    MinecraftServer cloud = serverIn(root, "cloud-77", "2026-01-01T00:00:00Z");
    // The cloud-only record has an empty Directory and is still loaded.
    cloud.Directory.clear();
    cloud.CloudServerID = "77";
    cloud.CloudOnly = true;
    cloud.CloudStatus = "running";
    cloud.CloudReadinessState = "ready";
    cloud.CloudTunnelState = "running";
    fs::create_directories(local.Directory);
    writeIndex(root, {local, cloud});

    Store first(root);
    auto loadedCloud = first.manager.GetServer("cloud-77");
    ASSERT_TRUE(loadedCloud);
    // The file's Running and Ready are false, so these true values come from the cloud status and
    // readiness fields.
    EXPECT_TRUE(loadedCloud->Running && loadedCloud->Ready) << "a cloud record mirrors its cloud fields";
    EXPECT_EQ(loadedCloud->StartupStage, "running");

    // The cloud configuration change saves the index while local holds a forwarding address in
    // memory, which the saved text must not contain.
    first.manager.SetPortForwardingStatus("local", true, "eu1:40001", "");
    ASSERT_TRUE(first.manager.SetCloudConfiguration("cloud-77", 4096, std::vector<InstalledPlugin>{}).ok());
    const std::string saved = readText(root / "servers.json");
    EXPECT_EQ(saved.find("eu1:40001"), std::string::npos) << "exposure is never saved";
    EXPECT_EQ(saved.find("\"portForwarding\": true"), std::string::npos);
    // The cloud record's object opens at the first list level with id as its first key.
    EXPECT_NE(saved.find("\n  {\n    \"id\": \"cloud-77\""), std::string::npos) << "two-space indent, by creation";

    // before[1] is local; a reload drops its forwarding state, so those fields are cleared before
    // comparing, while the cloud record's 4096 MB must come back from the file.
    auto before = first.manager.GetServers();
    before[1].PortForwarding = false;
    before[1].ExternalAddress.clear();
    EXPECT_EQ(Store(root).manager.GetServers(), before);
}

TEST(MinecraftServerStore, SettingsAreValidatedBeforeAnythingChanges) {
    TempDir dir;
    const fs::path root = dir / "servers";
    PortHolder taken;
    MinecraftServer server = serverIn(root, "s1", "2026-01-01T00:00:00Z");
    server.Port = taken.port();  // its own port may be busy: an unchanged port is not tested
    fs::create_directories(server.Directory);
    writeIndex(root, {server});
    // A second busy port, used only for the rejected-port case.
    PortHolder otherTaken;

    MinecraftServerProperties valid;
    MinecraftServerProperties invalid;
    // 0 lies outside the 1 to 1000 player range, so writing server.properties fails.
    invalid.MaxPlayers = 0;
    struct Case {
        std::string name;
        std::string id;
        int port;
        int memory;
        MinecraftServerProperties properties;
        std::string error;  // empty: accepted
    };
    // Cases run in order on one store. Port 0 keeps the current port, so accepted cases never test
    // the busy own port; 12288 MB, the ceiling named in the error, is still accepted.
    const std::vector<Case> cases = {
        {"unknown", "nope", 0, 2048, valid, "server not found"},
        {"low port", "s1", 1023, 2048, valid, "port must be between 1024 and 65535"},
        {"high port", "s1", 65536, 2048, valid, "port must be between 1024 and 65535"},
        {"taken port", "s1", otherTaken.port(), 2048, valid, fmt::format("PORT_IN_USE: {}", otherTaken.port())},
        {"too little memory", "s1", 0, 1023, valid, "at least 1024 MB of memory is required"},
        {"too much memory", "s1", 0, 12289, valid, "MEMORY_LIMIT_EXCEEDED: maximum is 12288 MB"},
        {"bad properties", "s1", 0, 2048, invalid, "write server.properties: max players must be between 1 and 1000"},
        {"port 0 keeps the busy own port", "s1", 0, 12288, valid, ""},
        {"same port again", "s1", taken.port(), 4096, valid, ""},
    };
    Store store(root);
    auto events = std::make_shared<RecordingEvents>();
    store.manager.SetContext(events);
    for (const auto& c : cases) {
        // Snapshot of the index, so a rejection can be shown to write nothing.
        const std::string indexBefore = readText(root / "servers.json");
        // Fields in order: port, memory in MB, automatic port forwarding, and server.properties
        // values.
        UpdateMinecraftServerSettingsRequest request{c.port, c.memory, true, c.properties};
        auto updated = store.manager.UpdateSettings(c.id, request);
        if (!c.error.empty()) {
            ASSERT_FALSE(updated.ok()) << c.name;
            EXPECT_EQ(updated.errorText(), c.error) << c.name;
            EXPECT_EQ(readText(root / "servers.json"), indexBefore) << c.name;
            continue;
        }
        ASSERT_TRUE(updated.ok()) << c.name << ": " << updated.errorText();
        // Port 0 and a repeat of the same port both leave Port at the held one.
        EXPECT_EQ(updated->Port, taken.port());
        EXPECT_EQ(updated->MemoryMB, c.memory);
        EXPECT_TRUE(updated->AutoPortForward);
        // UpdatedAt comes from the store's injected clock.
        EXPECT_EQ(updated->UpdatedAt, "2026-12-17T18:00:00Z");
        EXPECT_NE(readText(fs::path(server.Directory) / "server.properties")
                      .find(fmt::format("server-port={}", taken.port())),
                  std::string::npos);
        // A new store over the same folder reads the saved memory, so the change reached
        // servers.json.
        EXPECT_EQ(Store(root).manager.GetServer("s1")->MemoryMB, c.memory) << "saved";
    }
    // Only the two accepted updates emit an event; none of the seven rejections does.
    ASSERT_EQ(events->events.size(), 2u);
    EXPECT_EQ(events->events[0].first, "minecraft-server:status");
    EXPECT_EQ(events->events[0].second["name"], "Server s1");
    EXPECT_EQ(events->events[0].second["port"], taken.port());
    // An empty plugin list is sent as an empty array.
    EXPECT_EQ(events->events[0].second["installedPlugins"], Json::array());

    // Marks s1 as running without launching anything, which is enough for updates and deletion to
    // be refused.
    store.manager.registerProcess("s1");
    auto running = store.manager.UpdateSettings("s1", {0, 2048, false, valid});
    // An unexpected success yields empty text, so the comparison fails with a readable message
    // instead of reading an error from a success.
    EXPECT_EQ(running.ok() ? "" : running.errorText(), "stop the server before changing settings");
    EXPECT_EQ(store.manager.DeleteServer("s1").errorText(), "stop the server before deleting it");
}

TEST(MinecraftServerStore, DeletingNeverReachesOutsideTheServerFolder) {
    TempDir dir;
    const fs::path root = dir / "servers";
    const fs::path outside = dir / "elsewhere";
    fs::create_directories(outside);
    writeText(outside / "keep.txt", "mine");

    MinecraftServer atRoot = serverIn(root, "at-root", "1");
    // With a trailing slash the directory names the root itself, which is not strictly inside it.
    atRoot.Directory = root.string() + "/";
    MinecraftServer escaping = serverIn(root, "escaping", "2");
    // Lexically this leads out of the root into elsewhere.
    escaping.Directory = (root / ".." / "elsewhere").string();
    MinecraftServer linked = serverIn(root, "linked", "3");
    MinecraftServer plain = serverIn(root, "plain", "4");
    fs::create_directories(plain.Directory);
    writeText(fs::path(plain.Directory) / "world" / "level.dat", "x");
    writeIndex(root, {atRoot, escaping, linked, plain});
    // linked's folder is a symbolic link pointing at the outside folder.
    fs::create_directory_symlink(outside, linked.Directory);

    Store store(root);
    for (const char* id : {"at-root", "escaping"}) {
        EXPECT_EQ(store.manager.DeleteServer(id).errorText(), "path is outside the managed server directory") << id;
        EXPECT_TRUE(store.manager.GetServer(id)) << "the record is kept";
    }
    // Refused deletions leave the index in place.
    EXPECT_TRUE(fs::exists(root / "servers.json"));

    ASSERT_TRUE(store.manager.DeleteServer("linked").ok());
    // symlink_status looks at the link itself, so this checks that the link was removed rather
    // than its target.
    EXPECT_FALSE(fs::exists(fs::symlink_status(linked.Directory)));
    EXPECT_EQ(readText(outside / "keep.txt"), "mine") << "only the link goes";

    ASSERT_TRUE(store.manager.DeleteServer("plain").ok());
    EXPECT_FALSE(fs::exists(plain.Directory));
    // A fresh store no longer finds plain, so the deletion was saved.
    EXPECT_FALSE(Store(root).manager.GetServer("plain"));
    // Deleting again reports the record as unknown.
    EXPECT_EQ(store.manager.DeleteServer("plain").errorText(), "server not found");
}

// Fixture with storage under dir/config, its tokens protected by a key file, and a manager given
// an empty root, so it starts at defaultRoot.
class ServersFolderTest : public ::testing::Test {
protected:
    ServersFolderTest() {
        auto config = std::make_shared<Config>(LoadConfigForRegion("eu", fixedEnvironment({})));
        LocaleRules rules{[config](std::string_view l) { return config->NormalizeLocale(l); },
                          [] { return std::string("en"); }};
        storage = std::make_unique<Storage>(StorageOptions{
            dir / "config", std::make_shared<TokenProtector>(makeKeyFileStore(dir / "config" / "secret.key")), rules});
        minecraft = std::make_unique<MinecraftServerManager>(MinecraftServerManagerOptions{
            {}, defaultRoot, std::make_shared<FixedMachine>(), nullptr, nullptr});
    }
    // The saved servers folder setting, empty when cleared.
    std::string storedFolder() { return storage->LoadUpdateSettings()->GameServersDirectory; }

    // Declared first: members initialize in declaration order, and defaultRoot is built from dir.
    TempDir dir;
    const fs::path defaultRoot = dir / "data" / "servers";
    std::unique_ptr<Storage> storage;
    std::unique_ptr<MinecraftServerManager> minecraft;
};

TEST_F(ServersFolderTest, ApplySwitchesRootsAndStoresTheFolder) {
    const fs::path chosen = dir / "games";
    // A chosen folder keeps Minecraft servers in its minecraft subfolder, so an index placed there
    // should be listed after the switch.
    writeIndex(chosen / "minecraft", {serverIn(chosen / "minecraft", "there", "1")});
    // The second store is left null.
    ServersFolderStores stores{minecraft.get(), nullptr, defaultRoot};
    EXPECT_EQ(minecraft->Root(), defaultRoot);

    // x/.. and the trailing slash normalize away, leaving chosen.
    auto applied = ApplyGameServersDirectory(*storage, (chosen / "x" / "..").string() + "/", stores);
    ASSERT_TRUE(applied.ok()) << applied.errorText();
    EXPECT_EQ(*applied, chosen);
    EXPECT_EQ(minecraft->Root(), chosen / "minecraft");
    EXPECT_EQ(minecraft->GetServers().size(), 1u) << "the new folder's servers are listed";
    EXPECT_EQ(storedFolder(), chosen.string());
    EXPECT_EQ(*GetGameServersDirectory(*storage, defaultRoot), chosen);

    minecraft->registerProcess("there");
    // While a server is registered as running, the switch is refused and the stored setting stays.
    auto refused = ApplyGameServersDirectory(*storage, "", stores);
    EXPECT_EQ(refused.ok() ? "" : refused.errorText(), "stop running servers before changing the server folder");
    EXPECT_EQ(storedFolder(), chosen.string());
    // Calling ChangeRoot directly is refused too, with its own message.
    EXPECT_EQ(minecraft->ChangeRoot({}).errorText(), "stop Minecraft servers before changing the server folder");
    minecraft->releaseProcess("there");

    // A blank setting counts as clearing: the base folder goes back to the parent of defaultRoot,
    // which has no index, and the stored setting becomes empty.
    auto cleared = ApplyGameServersDirectory(*storage, "  ", stores);
    ASSERT_TRUE(cleared.ok()) << cleared.errorText();
    EXPECT_EQ(*cleared, dir / "data");
    EXPECT_EQ(minecraft->Root(), defaultRoot);
    EXPECT_TRUE(minecraft->GetServers().empty());
    EXPECT_EQ(storedFolder(), "");
    EXPECT_TRUE(fs::exists(chosen / "minecraft" / "servers.json")) << "the old folder stays as it was";
}

TEST_F(ServersFolderTest, ChooseStartsAtAnExistingFolder) {
    fs::create_directories(dir / "start");
    fs::path shownAt;
    std::optional<fs::path> answer;
    // Stub picker that records the start folder and returns answer; an empty optional is a cancel.
    FolderPicker picker = [&](std::string_view title, const fs::path& start) -> Result<std::optional<fs::path>> {
        EXPECT_EQ(title, "Select server storage folder");
        shownAt = start;
        return answer;
    };
    // Without a picker there is nothing to show, so the call fails.
    EXPECT_EQ(ChooseGameServersDirectory("", dir / "start", nullptr).errorText(), "application is not ready");

    // A blank current folder starts the picker at the default folder.
    EXPECT_EQ(*ChooseGameServersDirectory(" ", dir / "start", picker), dir / "start") << "cancel gives the start";
    EXPECT_EQ(shownAt, dir / "start");
    // A current folder that does not exist starts the picker at an empty path, and cancelling
    // returns that empty path.
    EXPECT_EQ(*ChooseGameServersDirectory((dir / "missing").string(), dir / "start", picker), fs::path());
    EXPECT_EQ(shownAt, fs::path()) << "a start folder that does not exist is dropped";
    answer = dir / "picked";
    // The picked folder is returned even though it was never created.
    EXPECT_EQ(*ChooseGameServersDirectory("", dir / "start", picker), dir / "picked");
}

}  // namespace
}  // namespace tarnwick
