/*
 * Checks how a running Minecraft process is picked among candidates: a numeric server preference
 * built from the command line, the detected port and the working folder's server.properties, a tie
 * broken by the lower PID, and the Bedrock variant reported for a Bedrock server process. Every
 * candidate comes from the java helper, so each test changes only the fields it cares about.
 */
#include "gamedetect/games_database.h"
#include "gamedetect/minecraft_selection.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {
// Builds a candidate named java for the minecraft game; an empty dir leaves WorkingDir empty, so
// no server.properties can be consulted.
ProcessInfo java(int pid, std::string commandLine, int port, std::string dir = "") {
    ProcessInfo p;
    p.PID = pid;
    p.Name = "java";
    p.CommandLine = std::move(commandLine);
    p.DetectedPort = port;
    p.WorkingDir = std::move(dir);
    p.GameID = "minecraft";
    return p;
}
}  // namespace

TEST(MinecraftSelection, PreferenceAddsUpServerEvidence) {
    TempDir dir;
    writeText(dir / "server.properties", "server-port=25570\n");
    EXPECT_EQ(minecraftServerPreference(java(1, "java -jar paper-1.21.jar nogui", 25565)), 300);
    // Same command line, but the working folder's server.properties names the detected port 25570,
    // and the score rises from 300 to 1200.
    EXPECT_EQ(minecraftServerPreference(java(1, "java -jar paper-1.21.jar nogui", 25570, dir.path().string())), 1200);
    // Client launch flags on a high port score below zero.
    EXPECT_EQ(minecraftServerPreference(java(1, "java --gameDir /x --assetsDir /y", 50000)), -100);
    ProcessInfo bedrock = java(1, "minecraft_server nogui", 19132);
    bedrock.Name = "bedrock_server";
    EXPECT_EQ(minecraftServerPreference(bedrock), 0);
}

TEST(MinecraftSelection, PropertiesMatchTheDetectedPort) {
    TempDir dir;
    std::string folder = "\"" + dir.path().string() + "\"";
    // The folder is wrapped in double quotes, yet the file written next is still found.
    EXPECT_FALSE(minecraftPropertiesMatch(java(1, "", 25565, folder)));  // no file
    writeText(dir / "server.properties", "motd=x\n");
    EXPECT_TRUE(minecraftPropertiesMatch(java(1, "", 25565, folder)));
    EXPECT_FALSE(minecraftPropertiesMatch(java(1, "", 25566, folder)));
    writeText(dir / "server.properties", "server-port=25566\nserver-port=25565\n");
    // The first server-port line names 25566, which matches even though a later line names 25565.
    EXPECT_TRUE(minecraftPropertiesMatch(java(1, "", 25566, folder)));
}

TEST(MinecraftSelection, ChoosesTheServerOverTheClientAndTheLowerPidOnATie) {
    EXPECT_FALSE(selectMinecraftProcess({}));
    auto chosen = selectMinecraftProcess({java(30, "java --gameDir x", 50000), java(20, "java -jar paper-1.jar", 25566),
                                          java(10, "java -jar spigot-1.jar", 25567)});
    ASSERT_TRUE(chosen);
    // PIDs 20 and 10 are both servers and tie, so the lower PID wins over the client.
    EXPECT_EQ(chosen->PID, 10);
    chosen = selectMinecraftProcess({java(30, "java -jar paper-1.jar nogui", 25565), java(5, "java --gameDir x", 50000),
                                     java(20, "java -jar spigot-1.jar nogui", 25565)});
    EXPECT_EQ(chosen->PID, 20);
}

TEST(MinecraftSelection, BedrockServersReportTheBedrockVariant) {
    GamesDatabase db;
    const auto& minecraft = db.GetGame("minecraft")->config;
    ProcessInfo bedrock = java(1, "", 19132);
    bedrock.Name = "Bedrock_Server.exe";
    auto reported = minecraftStatusGameForProcess(minecraft, bedrock);
    EXPECT_EQ(reported.Name, "Minecraft Bedrock");
    EXPECT_EQ(reported.Protocol, "udp");
    ASSERT_EQ(reported.DefaultPorts.size(), 2u);
    EXPECT_EQ(reported.DefaultPorts[0].Port, 19132);
    EXPECT_EQ(minecraftStatusGameForProcess(minecraft, java(2, "", 25565)).Name, "Minecraft");
}
