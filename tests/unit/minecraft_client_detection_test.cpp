// Whether the Minecraft game runs: the rule as a table of process names and command lines, and the rule over a
// process table.

#include "gameservers/minecraft/minecraft_client_detection.h"
#include "support/fake_process_source.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarnwick {
namespace {

using testing::FakeProcess;
using testing::FakeProcessSource;

// Only java or javaw, with or without .exe and in any case, can match; "javaw.exe.bak" and python3
// never do. A match also needs a client sign: the client main class, --assetsDir, or --gameDir
// together with --username (either flag alone is not enough). A paper server jar, the server main
// class or nogui rules out a match even when a sign is present.
TEST(MinecraftClientDetection, Rule) {
    struct Case {
        std::string name;
        std::string commandLine;
        bool game;
    };
    const std::vector<Case> cases = {
        {"javaw.exe", R"(C:\Java\bin\javaw.exe -Xmx2G --gameDir C:\mc --username Steve)", true},
        {"java.exe", R"(C:\Java\bin\java.exe -Xmx2G -jar server.jar)", false},
        {"java", "/usr/bin/java -cp a.jar net.minecraft.client.main.Main --version 1.20.1", true},
        {"java", "/usr/bin/java -cp a.jar --assetsDir /home/u/.minecraft/assets", true},
        {"JAVA", "java --ASSETSDIR x", true},
        {"javaw", "javaw --gameDir /mc --username Alex", true},
        {"java", "java --gameDir /mc", false},
        {"java", "java --gameDir /mc --username Alex nogui", false},
        {"java", "java -jar paper-1.20.4-435.jar --assetsDir x", false},
        {"java", "java -cp x net.minecraft.server.Main --assetsDir x", false},
        {"java", "java -jar launcher.jar", false},
        {"python3", "python3 --assetsDir x", false},
        {"javaw.exe.bak", "--assetsDir x", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isMinecraftClientProcess(c.name, c.commandLine), c.game) << c.name << " " << c.commandLine;
    }
}

TEST(MinecraftClientDetection, OverTheProcessTable) {
    FakeProcessSource processes;
    // Of the three processes only pid 20 is a client. Pid 30's text would match, but its
    // unreadable command line keeps it from counting.
    processes.add(FakeProcess{.pid = 10, .name = "java", .commandLine = "java -jar server.jar nogui"});
    processes.add(FakeProcess{.pid = 20, .name = "java", .commandLine = "java net.minecraft.client.main.Main"});
    processes.add(FakeProcess{.pid = 30, .name = "java", .commandLine = "java --assetsDir x",
                              .commandLineUnreadable = true});

    auto any = isMinecraftClientRunning(processes);
    ASSERT_TRUE(any.ok());
    EXPECT_TRUE(*any);
    struct Case {
        int pid;
        bool game;
    };
    // Pid 0 and -1 follow the whole-table answer, while a pid missing from the table (99) is not
    // running.
    for (auto c : std::vector<Case>{{20, true}, {10, false}, {30, false}, {99, false}, {0, true}, {-1, true}}) {
        auto running = isMinecraftClientProcessRunning(processes, c.pid);
        ASSERT_TRUE(running.ok()) << c.pid;
        EXPECT_EQ(*running, c.game) << c.pid;
    }

    processes.remove(20);
    any = isMinecraftClientRunning(processes);
    ASSERT_TRUE(any.ok());
    EXPECT_FALSE(*any);

    // Once listing fails, the whole-table query and pid 0 fail, yet a query for one concrete pid
    // still answers.
    processes.failListing("listing failed");
    EXPECT_FALSE(isMinecraftClientRunning(processes).ok());
    EXPECT_FALSE(isMinecraftClientProcessRunning(processes, 0).ok());
    auto one = isMinecraftClientProcessRunning(processes, 10);
    ASSERT_TRUE(one.ok());
    EXPECT_FALSE(*one);
}

}  // namespace
}  // namespace tarnwick
