// Two starts of the client program by the same user, against tarnwickd.

#include "support/process.h"
#include "support/tarnwickd.h"
#include "support/temp_dir.h"
#include "support/wait.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <map>

namespace tarnwick {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Each poll drains stderr and searches only that chunk, so text read by an earlier call or split
// across two drains is not found.
bool waitForLog(testing::ChildProcess& client, const std::string& text) {
    return testing::waitUntil([&] { return client.drainStderr(50ms).find(text) != std::string::npos; }, 30s);
}

struct ClientHome {
    // Both API URLs are listed for the EU and the RU regions alike, and region discovery goes to
    // the first tarnwickd.
    explicit ClientHome(const testing::Tarnwickd& service) {
        env = {
            {"HOME", home.path().string()},
            {"XDG_CONFIG_HOME", (home / "config").string()},
            {"XDG_DATA_HOME", (home / "data").string()},
            {"XDG_RUNTIME_DIR", (home / "run").string()},
            {"TARNWICK_CA_FILE", service.caFile()},
            {"API_BASE_URLS_EU", service.api(0) + "," + service.api(1)},
            {"API_BASE_URLS_RU", service.api(0) + "," + service.api(1)},
            {"REGION_DISCOVERY_URL", service.api(0) + "/api/v1/client-region"},
            {"TARNWICK_INTERNET_CHECK_TARGETS", "127.0.0.1:9"},
        };
    }
    std::unique_ptr<testing::ChildProcess> start() {
        return std::make_unique<testing::ChildProcess>(TARNWICK_PATH, std::vector<std::string>{"--headless"}, env,
                                                       true);
    }
    // The lock file and the socket live under XDG_RUNTIME_DIR/tarnwick.
    fs::path lockFile() const { return home / "run" / "tarnwick" / "single_instance.lock"; }
    fs::path socket() const { return home / "run" / "tarnwick" / "single_instance.sock"; }

    // Every file under the home folder with its size, time and mode: equal snapshots mean nothing was written.
    std::map<std::string, std::string> snapshot() const {
        std::map<std::string, std::string> files;
        for (const auto& entry : fs::recursive_directory_iterator(home.path())) {
            // lstat describes a symlink itself, not its target, and the modification time includes
            // nanoseconds, so a write within the same second still changes the snapshot.
            struct stat info {};
            ::lstat(entry.path().c_str(), &info);
            files[entry.path().string()] = fmt::format("{} {}.{} {:o}", info.st_size, info.st_mtim.tv_sec,
                                                       info.st_mtim.tv_nsec, info.st_mode);
        }
        return files;
    }

    testing::TempDir home;
    std::map<std::string, std::string> env;
};

TEST(SingleInstanceProcess, SecondStartShowsTheFirstAndExitsWithoutWritingAnything) {
    testing::Tarnwickd service;
    ClientHome home(service);
    auto first = home.start();
    ASSERT_TRUE(waitForLog(*first, "[APP] Application started")) << first->drainStderr();
    auto before = home.snapshot();

    auto second = home.start();
    EXPECT_EQ(second->wait(30s), 0);
    std::string secondLog = second->drainStderr(200ms);
    EXPECT_NE(secondLog.find("[SINGLE_INSTANCE] Sent 'show' command to existing instance"), std::string::npos)
        << secondLog;
    EXPECT_NE(secondLog.find("[MAIN] Another instance is already running, exiting"), std::string::npos) << secondLog;
    // With no [REGION] line, the second start ended before region discovery.
    EXPECT_EQ(secondLog.find("[REGION]"), std::string::npos) << secondLog;
    EXPECT_TRUE(waitForLog(*first, "[SINGLE_INSTANCE] Window shown successfully")) << first->drainStderr();
    EXPECT_EQ(home.snapshot(), before);

    first->signal(SIGTERM);
    EXPECT_EQ(first->wait(20s), 0);
    // A clean SIGTERM exit removes both the lock file and the socket.
    EXPECT_FALSE(fs::exists(home.lockFile()));
    EXPECT_FALSE(fs::exists(home.socket()));
}

TEST(SingleInstanceProcess, AKilledInstanceLeavesNothingThatBlocksTheNextStart) {
    testing::Tarnwickd service;
    ClientHome home(service);
    auto killed = home.start();
    ASSERT_TRUE(waitForLog(*killed, "[APP] Application started")) << killed->drainStderr();
    killed->signal(SIGKILL);
    // The kill is reported as 128 plus the signal number, and the lock file and socket are left
    // behind on disk.
    EXPECT_EQ(killed->wait(20s), 128 + SIGKILL);
    EXPECT_TRUE(fs::exists(home.lockFile()));
    EXPECT_TRUE(fs::exists(home.socket()));

    auto next = home.start();
    // The next start acquires the single instance even though the dead instance left its lock file
    // and socket behind.
    EXPECT_TRUE(waitForLog(*next, "[SINGLE_INSTANCE] Single instance acquired successfully")) << next->drainStderr();
    EXPECT_TRUE(waitForLog(*next, "[APP] Application started")) << next->drainStderr();
    next->signal(SIGTERM);
    EXPECT_EQ(next->wait(20s), 0);
    EXPECT_FALSE(fs::exists(home.lockFile()));
    EXPECT_FALSE(fs::exists(home.socket()));
}

}  // namespace
}  // namespace tarnwick
