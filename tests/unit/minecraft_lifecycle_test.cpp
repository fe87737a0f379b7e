// The rules of a Minecraft server's creation and run that need no process: which Paper build and Java a version
// gets, what the console says about the start, and which process of the table is a server of an earlier run.

#include "gameservers/minecraft/java_runtime.h"
#include "gameservers/minecraft/paper_catalogue.h"
#include "gameservers/minecraft/server_recovery.h"
#include "gameservers/minecraft/startup_stages.h"
#include "support/fake_process_source.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>

namespace tarnwick {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Each console line maps to at most one stage with a progress fraction and a ready flag, and a
// line that names no stage yields nullopt. Only the "Done (…)!" line sets Ready; "Done saving"
// does not.
TEST(StartupStages, ConsoleLinesMarkTheirStage) {
    struct Case {
        const char* line;
        std::optional<StartupStage> stage;
    };
    // The spawn line with a percentage is worked as 0.65 + 0.003 × 40 = 0.77, while the same line
    // without a percentage sits at 0.75.
    const Case cases[] = {
        {"[12:00:01 INFO]: Starting minecraft server version 1.21.4", StartupStage{"loading_server", 0.2, false}},
        {"[12:00:01 INFO]: This server is running Paper version 1.21.4-232", StartupStage{"loading_server", 0.2}},
        {"Loading libraries, please wait...", StartupStage{"loading_plugins", 0.4}},
        {"[12:00:02 INFO]: [Chunky] Enabling Chunky v1.4", StartupStage{"loading_plugins", 0.4}},
        {"[12:00:03 INFO]: Preparing level \"world\"", StartupStage{"preparing_world", 0.6}},
        {"[12:00:03 INFO]: Preparing start region for dimension minecraft:overworld", StartupStage{"preparing_world", 0.6}},
        {"[12:00:04 INFO]: Preparing spawn area: 40%", StartupStage{"generating_spawn", 0.65 + 0.003 * 40}},
        {"[12:00:04 INFO]: Preparing spawn area", StartupStage{"generating_spawn", 0.75}},
        {"[12:00:05 INFO]: Done (3.215s)! For help, type \"help\"", StartupStage{"ready", 1.0, true}},
        // "Done" alone is not the ready line, nor is an unrelated one.
        {"[12:00:05 INFO]: Done saving", std::nullopt},
        {"[12:00:05 INFO]: Player joined", std::nullopt},
    };
    for (const auto& c : cases) {
        auto stage = startupStageFromLog(c.line);
        // ASSERT ends the case when presence differs, so the dereferences below run only when both
        // sides hold a stage.
        ASSERT_EQ(stage.has_value(), c.stage.has_value()) << c.line;
        if (!stage) continue;
        EXPECT_EQ(stage->Stage, c.stage->Stage) << c.line;
        // Progress is compared with a tolerance because expected values such as 0.65 + 0.003 * 40
        // are computed in floating point.
        EXPECT_NEAR(stage->Progress, c.stage->Progress, 1e-9) << c.line;
        EXPECT_EQ(stage->Ready, c.stage->Ready) << c.line;
    }
}

TEST(StartupStages, TheFailureReasonIsTheLastTellingLine) {
    // Each entry is time, stream and line; the stream plays no part in which line is chosen.
    std::vector<MinecraftConsoleEntry> console = {
        {"t", "stdout", "[12:00:01 INFO]: Starting minecraft server version 1.21.4"},
        {"t", "stderr", "  **** FAILED TO BIND TO PORT!  "},
        {"t", "stdout", "[12:00:02 WARN]: java.net.BindException: Address already in use"},
        {"t", "stdout", "[12:00:02 INFO]: Stopping server"},
    };
    // The bind banner on stderr comes first and "Stopping server" comes last, yet the
    // BindException line is chosen: the reason is the last line that tells of a failure, not
    // simply the last line.
    EXPECT_EQ(consoleFailureReason(console), "[12:00:02 WARN]: java.net.BindException: Address already in use");
    // A later failing line replaces the reason, and its 615 characters are cut to 500.
    console.push_back({"t", "stdout", std::string(600, 'x') + " could not start"});
    EXPECT_EQ(consoleFailureReason(console).size(), 500u);
    // With no telling line the reason is the empty string.
    EXPECT_EQ(consoleFailureReason({{"t", "stdout", "all good"}}), "");
}

TEST(StartupStages, WaitErrorsGiveTheirCause) {
    // With no error the cause is "unknown"; otherwise the error's message picks the cause, and the
    // cancelled case passes true as the second argument.
    EXPECT_EQ(startupFailureCause(std::nullopt, false), "unknown");
    EXPECT_EQ(startupFailureCause(makeError("startup timed out"), false), "timeout");
    EXPECT_EQ(startupFailureCause(makeError("startup cancelled"), true), "cancelled");
    EXPECT_EQ(startupFailureCause(makeError("server process is not running"), false), "not_running");
    EXPECT_EQ(startupFailureCause(makeError("server process exited during startup"), false), "exited");
}

TEST(StartupStages, TheFailureTextCarriesItsRecord) {
    // The record holds the server id, the cause, an empty reason, one console entry with a 0xFF
    // byte that is not valid UTF-8, and the rolled-back flag.
    MinecraftStartupFailure failure{"abc", "exited", "", {{"t", "stdout", "bad \xff byte"}}, true};
    const std::string text = startupFailureText(failure);
    ASSERT_TRUE(text.starts_with("SERVER_STARTUP_FAILED:")) << text;
    // The text is the fixed prefix followed directly by JSON, so parsing starts right after the
    // prefix.
    auto parsed = json::parse(text.substr(std::string("SERVER_STARTUP_FAILED:").size()));
    EXPECT_EQ(parsed["serverId"], "abc");
    EXPECT_EQ(parsed["cause"], "exited");
    // An empty reason is left out of the JSON rather than written as "".
    EXPECT_FALSE(parsed.contains("reason"));
    EXPECT_EQ(parsed["rolledBack"], true);
    // The invalid byte comes back as the UTF-8 replacement character, so the record still parses
    // as JSON.
    EXPECT_EQ(parsed["console"][0]["line"], "bad \xEF\xBF\xBD byte");
}

TEST(StartupStages, TheInitialHeapIsAtMostOneGigabyte) {
    // -Xms is the smaller of the memory and 1024 MB while -Xmx is the full memory: 1024 gives 1024
    // and 1024, and 4096 gives 1024 and 4096.
    EXPECT_EQ(paperServerArguments(1024),
              (std::vector<std::string>{"-Xms1024M", "-Xmx1024M", "-Dfile.encoding=UTF-8", "-jar", "server.jar",
                                        "nogui"}));
    EXPECT_EQ(paperServerArguments(4096)[0], "-Xms1024M");
    EXPECT_EQ(paperServerArguments(4096)[1], "-Xmx4096M");
}

TEST(PaperCatalogue, VersionsDropPreReleasesAndSortNewestFirst) {
    // Versions are grouped by family; "1.20.5-rc1" must be dropped and the repeated "1.21.4" kept
    // once.
    const json project = {{"project", {{"id", "paper"}}},
                          {"versions",
                           {{"1.20", {"1.20.4", "1.20.6", "1.20.5-rc1"}},
                            {"1.21", {"1.21.10", "1.21.4", "1.21.4", "1.21"}},
                            {"1.8", {"1.8.8"}}}}};
    auto versions = paperVersionsFromProject(project);
    ASSERT_TRUE(versions) << versions.errorText();
    std::vector<std::string> names;
    for (const auto& v : *versions) names.push_back(v.Version);
    // Order is numeric per component, newest first: "1.21.10" sorts before "1.21.4", and the
    // families follow as 1.21, 1.20, 1.8.
    EXPECT_EQ(names, (std::vector<std::string>{"1.21.10", "1.21.4", "1.21", "1.20.6", "1.20.4", "1.8.8"}));
    // Each version carries its required Java major: 1.21.10 needs 21, 1.20.4 needs 17 and 1.8.8
    // needs 8.
    EXPECT_EQ((*versions)[0].RequiredJavaMajor, 21);
    EXPECT_EQ((*versions)[4].RequiredJavaMajor, 17);
    EXPECT_EQ((*versions)[5].RequiredJavaMajor, 8);
    EXPECT_TRUE((*versions)[0].JavaAvailable);
    // A JSON array in place of the project object is refused.
    EXPECT_FALSE(paperVersionsFromProject(json::array()));
}

TEST(PaperCatalogue, TheBuildIsTheFirstUsableStableOne) {
    // build() wraps a downloads map into a build record with a fixed time, and download() gives a
    // jar entry whose sha256 is written in upper case.
    auto build = [](int id, const char* channel, json downloads) {
        return json{{"id", id}, {"channel", channel}, {"time", "2025-01-01T00:00:00Z"}, {"downloads", downloads}};
    };
    auto download = [](const char* url) {
        return json{{"name", "paper.jar"}, {"size", 10}, {"url", url}, {"checksums", {{"sha256", "AB12"}}}};
    };
    struct Case {
        const char* name;
        json builds;
        std::optional<std::int64_t> chosen;
    };
    // The channel is compared ignoring case, as "stable" and "STABLE" both count. A stable build
    // with no URL gives way to the first usable build of any channel. An empty server:default
    // disqualifies a build even when another download has a URL, and without server:default any
    // download with a URL serves.
    const Case cases[] = {
        {"stable after a newer beta",
         json::array({build(3, "BETA", {{"server:default", download("https://x/3")}}),
                      build(2, "stable", {{"server:default", download("https://x/2")}})}),
         2},
        {"stable builds without a usable download fall back to the first usable one",
         json::array({build(3, "STABLE", {{"server:default", download("")}}),
                      build(2, "ALPHA", {{"server:default", download("https://x/2")}})}),
         2},
        {"an empty server:default makes a build unusable even with other downloads",
         json::array({build(4, "STABLE", {{"server:default", download("")}, {"mojang", download("https://m")}})}),
         std::nullopt},
        {"without server:default any download with a URL",
         json::array({build(5, "STABLE", {{"other", download("https://x/5")}})}),
         5},
        {"no builds", json::array(), std::nullopt},
    };
    for (const auto& c : cases) {
        auto chosen = chooseLatestPaperBuild(c.builds, "1.21.4");
        ASSERT_EQ(chosen.ok(), c.chosen.has_value()) << c.name;
        if (!chosen) {
            // Every refusal, an empty list included, gives the same message naming the Minecraft
            // version.
            EXPECT_EQ(chosen.errorText(), "Paper build not found for Minecraft 1.21.4") << c.name;
            continue;
        }
        EXPECT_EQ(chosen->ID, *c.chosen) << c.name;
        // The checksum "AB12" comes back lower-cased.
        EXPECT_EQ(chosen->Download.SHA256, "ab12") << c.name;
    }
}

TEST(PaperCatalogue, VersionsCompareNumerically) {
    EXPECT_GT(compareMinecraftVersions("1.21.5", "1.21.4"), 0);
    EXPECT_GT(compareMinecraftVersions("1.21.10", "1.21.9"), 0);
    // Missing components count as zero, so "1.21" equals "1.21.0".
    EXPECT_EQ(compareMinecraftVersions("1.21", "1.21.0"), 0);
    // A non-numeric component such as "x" ranks below 1.
    EXPECT_LT(compareMinecraftVersions("1.20.x", "1.20.1"), 0);
}

TEST(JavaRuntime, TheMajorIsReadFromVersionOutput) {
    struct Case {
        const char* output;
        std::optional<int> major;
    };
    const Case cases[] = {
        {"openjdk version \"21.0.5\" 2024-10-15\nOpenJDK Runtime Environment Temurin-21.0.5+11", 21},
        {"java version \"1.8.0_402\"\nJava(TM) SE Runtime Environment", 8},
        {"openjdk version \"17\" 2021-09-14", 17},
        {"openjdk 21.0.5 2024-10-15", 21},
        {"something else entirely", std::nullopt},
    };
    // The legacy "1.8.0_…" form gives 8, a bare "17" counts, and an unquoted version after
    // "openjdk" is read. Text with no version gives nullopt.
    for (const auto& c : cases) EXPECT_EQ(parseJavaMajor(c.output), c.major) << c.output;
}

TEST(JavaRuntime, DiscoveryTakesJavaHomeThenPathThenInstallRootsEachOnce) {
    testing::TempDir dir;
    // makeJava writes a shell stub named java and marks it executable with mode 0755.
    auto makeJava = [&](const fs::path& folder) {
        fs::create_directories(folder);
        testing::writeText(folder / "java", "#!/bin/sh\n");
        ::chmod((folder / "java").c_str(), 0755);
    };
    makeJava(dir / "home" / "bin");
    makeJava(dir / "path1");
    makeJava(dir / "jvm" / "b" / "bin");
    makeJava(dir / "jvm" / "a" / "bin");
    // "broken" has no bin/java, and path2's java is not executable, so neither may be found.
    fs::create_directories(dir / "jvm" / "broken");
    testing::writeText(dir / "path2" / "java", "not executable");

    JavaDiscoveryPlaces places;
    // JAVA_HOME is padded with spaces and quotes that must be stripped. PATH holds the
    // non-executable path2, then path1, an empty entry and JAVA_HOME's bin again.
    places.environment = fixedEnvironment({{"JAVA_HOME", " \"" + (dir / "home").string() + "\" "},
                                           {"PATH", (dir / "path2").string() + ":" + (dir / "path1").string() + "::" +
                                                        (dir / "home" / "bin").string()}});
    // A root that does not exist is skipped without error.
    places.installRoots = {dir / "jvm", dir / "missing"};
    // The expected order is JAVA_HOME, then PATH, then install roots with subfolders sorted by
    // name, so a comes before b though b was made first. home/bin, listed again in PATH, appears
    // once.
    EXPECT_EQ(discoverJavaExecutables(places),
              (std::vector<fs::path>{dir / "home" / "bin" / "java", dir / "path1" / "java",
                                     dir / "jvm" / "a" / "bin" / "java", dir / "jvm" / "b" / "bin" / "java"}));
}

TEST(ServerRecovery, OnlyTheServersOwnJavaIsTaken) {
    MinecraftServer server;
    server.ID = "s1";
    server.Directory = "/data/servers/s1";
    // The pid and its start time are those recorded for the earlier run.
    server.PID = 40;
    server.ProcessStartedAt = 7000;

    auto java = [](int pid, std::string name, std::string command, std::string folder, std::uint64_t start) {
        return testing::FakeProcess{pid, std::move(name), std::move(command), std::move(folder), "", {}, start};
    };
    struct Case {
        const char* name;
        testing::FakeProcess process;
        bool taken;
    };
    // From the cases, a match needs the server's folder (a trailing slash is allowed), a java
    // image, and server.jar or a paper jar on the command line. The recorded pid also needs the
    // recorded start time, so a reused pid is refused even with the right jar.
    const Case cases[] = {
        {"the recorded pid with its start", java(40, "java", "java -Xmx2048M -jar server.jar nogui", "/data/servers/s1/", 7000), true},
        {"same pid, another start: the pid was reused", java(40, "java", "java -jar server.jar", "/data/servers/s1", 9000), false},
        {"another folder", java(41, "java", "java -jar server.jar nogui", "/data/servers/s2", 5), false},
        {"not a java image", java(42, "python3", "python3 server.jar", "/data/servers/s1", 5), false},
        {"a java without the server jar", java(43, "java", "java -jar launcher.jar", "/data/servers/s1", 5), false},
        {"a paper jar under another pid", java(44, "java", "java -jar paper-1.21.jar", "/data/servers/s1", 5), true},
    };
    for (const auto& c : cases) {
        // Each case gets its own table holding only its process, so no case sees another's.
        testing::FakeProcessSource table;
        table.add(c.process);
        auto found = findMinecraftServerProcess(table, server);
        EXPECT_EQ(found.has_value(), c.taken) << c.name;
        // When found, the returned pid is the case's process pid.
        if (found) EXPECT_EQ(found->pid, c.process.pid) << c.name;
    }
}

}  // namespace
}  // namespace tarnwick
