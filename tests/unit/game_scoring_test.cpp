/*
 * Tests the detection scoring against the built-in game definitions from GamesDatabase. These are
 * scoreGameProcess's total and its reasons, the command-line indicator checks, matching of program
 * names, thresholds for folder evidence, lookup of the working directory, and the
 * typical-port-and-filesystem shortcut. FakeProcessSource supplies each process's details by pid,
 * such as name, command line, working directory and, when given, executable path. TempDir holds
 * the server folders that folder evidence inspects.
 */
#include "gamedetect/games_database.h"
#include "gamedetect/scoring.h"
#include "support/fake_process_source.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

struct Scoring : ::testing::Test {
    GamesDatabase db;
    FakeProcessSource processes;
    TempDir dir;

    // Dereferences without a check, so every id passed here must be one of the database's built-in
    // games.
    const GameDefinition& game(const char* id) { return *db.GetGame(id); }
};

}  // namespace

TEST_F(Scoring, WeighsEachKindOfEvidence) {
    // The mc folder holds server.properties and eula.txt. The empty folder gives no folder
    // evidence.
    std::filesystem::create_directories(dir / "mc");
    writeText(dir / "mc" / "server.properties", "");
    writeText(dir / "mc" / "eula.txt", "eula=true");
    std::filesystem::create_directories(dir / "empty");
    struct Case {
        const char* label;
        const char* game;
        const char* name;
        const char* commandLine;
        std::string folder;
        int port;
        int score;
    } cases[] = {
        {"bundler server without files", "minecraft", "java", "java -cp server.jar net.minecraft.bundler.Main nogui",
         (dir / "empty").string(), 25565, 60},
        {"plain java in a server folder", "minecraft", "java.exe", "java.exe -Xmx2G -jar server.jar",
         (dir / "mc").string(), 25565, 40},
        {"cs2 name only, odd port", "cs2", "cs2.exe", "cs2.exe", "", 28000, 20},
        {"cs2 name only, its port", "cs2", "cs2.exe", "cs2.exe", "", 27015, 40},
        {"jar named after minecraft", "minecraft", "java", "java -jar minecraft_server.1.20.jar nogui",
         (dir / "empty").string(), 25566, 30 + 10 + 15 + 10 + 5},
    };
    // Pre-incrementing gives the cases pids 101 to 105, and the pid passed to scoreGameProcess is
    // the one just added to the fake source.
    int pid = 100;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        processes.add({++pid, c.name, c.commandLine, c.folder});
        // The two cs2 cases differ only in port, so the 40 against 20 shows that port 27015 adds
        // 20 points where 28000 adds none.
        auto result = scoreGameProcess(pid, c.name, c.commandLine, "127.0.0.1", c.port, game(c.game), processes);
        EXPECT_EQ(result.score, c.score);
        EXPECT_EQ(result.process.GameID, c.game);
        EXPECT_EQ(result.process.DetectedPort, c.port);
    }
}

// The folder "none" is never created, so no folder evidence can add a reason to the list.
TEST_F(Scoring, NamesTheReasonsInTheOrderTheTestsAreMade) {
    processes.add({7, "java", "java -jar minecraft_server.jar", (dir / "none").string()});
    auto result =
        scoreGameProcess(7, "java", "java -jar minecraft_server.jar", "127.0.0.1", 25565, game("minecraft"), processes);
    EXPECT_EQ(result.reasons, (std::vector<std::string>{"strong cmdline indicator", "cmdline indicator", "typical port",
                                                        "minecraft jar filename", "process type matches"}));
}

TEST_F(Scoring, IndicatorsIgnoreCaseAndQuotedWindowsPaths) {
    const auto& minecraft = game("minecraft");
    EXPECT_TRUE(
        isGameProcess(R"("C:\Program Files\Java\bin\java.exe" -jar "D:\My Server\Paper-1.20.4.jar" nogui)", minecraft));
    // The command line contains only the jar path, so the jar-filename pattern alone must match
    // it.
    EXPECT_TRUE(isGameProcess(R"("C:\Games\srv\minecraft_server.1.20.jar")", minecraft));  // by pattern only
    // A java command line running an unrelated tool.jar does not count.
    EXPECT_FALSE(isGameProcess(R"("C:\Program Files\Java\bin\java.exe" -jar tool.jar)", minecraft));
    EXPECT_TRUE(hasStrongIndicator("java --launchTarget forgeserver", minecraft));
    EXPECT_TRUE(hasStrongIndicator("java @user_jvm_args.txt @win_args.txt NOGUI", minecraft));
    // Keeps the lowercase nogui of the previous line but drops @win_args.txt, and is no longer a
    // strong indicator.
    EXPECT_FALSE(hasStrongIndicator("java @user_jvm_args.txt nogui", minecraft));
    EXPECT_TRUE(isGameProcess("./RustDedicated -batchmode +server.port=28015", game("rust")));
    EXPECT_TRUE(hasStrongIndicator("./valheim_server.x86_64 -name x", game("valheim")));
}

// Unlike FindGameByProcessName in the database tests, this check ignores case, but it still needs
// the whole name, so java8 fails.
TEST_F(Scoring, ProgramNamesCompareWholeNamesIgnoringCase) {
    EXPECT_TRUE(isProcessTypeMatch("JAVA.EXE", game("minecraft")));
    EXPECT_TRUE(isProcessTypeMatch("java", game("minecraft")));
    EXPECT_FALSE(isProcessTypeMatch("java8", game("minecraft")));
    EXPECT_TRUE(isProcessTypeMatch("Valheim_Server.x86_64", game("valheim")));
}

TEST_F(Scoring, FolderEvidenceFollowsTheThresholds) {
    struct Case {
        const char* game;
        std::vector<std::string> files;
        std::vector<std::string> dirs;
        bool matches;
    } cases[] = {
        {"minecraft", {"ops.json", "whitelist.json"}, {}, true},  // two files
        {"minecraft", {"ops.json"}, {}, false},
        {"minecraft", {}, {"plugins"}, true},
        {"cs2", {"gameinfo.gi"}, {}, false},  // one file is not enough without a folder
        {"cs2", {"gameinfo.gi"}, {"csgo"}, true},
        {"rust", {}, {"RustDedicated_Data"}, true},
        {"rust", {"steam_appid.txt", "RustDedicated.exe"}, {}, false},
        {"valheim", {"linux64"}, {}, false},  // a file named like its folder is no folder
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.game) + " case " + std::to_string(n));
        // Each case gets its own numbered folder so that files from earlier cases cannot add
        // evidence.
        auto folder = dir / ("case" + std::to_string(n++));
        std::filesystem::create_directories(folder);
        for (const auto& f : c.files) writeText(folder / f, "x");
        for (const auto& d : c.dirs) std::filesystem::create_directories(folder / d);
        EXPECT_EQ(folderMatchesGame(folder, game(c.game)), c.matches);
    }
}

TEST_F(Scoring, FindsTheServerFolder) {
    processes.add({1, "java", "", "/srv/cwd", "/opt/jdk/bin/java"});
    processes.add({2, "java", "", "", "/opt/jdk/bin/java"});
    processes.add({3, "java", "", "", ""});
    const auto& minecraft = game("minecraft");
    // The order of fallbacks: a path argument from the command line, then the process's working
    // directory, then the folder of its executable, then an empty string.
    EXPECT_EQ(extractWorkingDirectory("java --gameDir /home/a/.minecraft --assetsDir x", 1, minecraft, processes),
              "/home/a/.minecraft");
    // The value is returned with its quotes kept.
    EXPECT_EQ(extractWorkingDirectory(R"(java -Duser.dir="C:\srv" -jar s.jar)", 1, minecraft, processes),
              R"("C:\srv")");
    // --gameDir without a value falls through to the process's working directory, /srv/cwd.
    EXPECT_EQ(extractWorkingDirectory("java --gameDir", 1, minecraft, processes), "/srv/cwd");
    // Pid 2 has no working directory, so the result is the executable's folder, /opt/jdk/bin.
    EXPECT_EQ(extractWorkingDirectory("java -jar s.jar", 2, minecraft, processes), "/opt/jdk/bin");
    EXPECT_EQ(extractWorkingDirectory("java -jar s.jar", 3, minecraft, processes), "");
    // Options are matched with their case.
    EXPECT_EQ(extractWorkingDirectory("java --gamedir /x", 1, minecraft, processes), "/srv/cwd");
}

// Needs a matching program name, a folder with server files, and a port the test accepts: 25565
// and 50000 pass, 8080 does not.
TEST_F(Scoring, TypicalPortPathNeedsNameFolderAndPort) {
    std::filesystem::create_directories(dir / "mc");
    writeText(dir / "mc" / "server.properties", "");
    writeText(dir / "mc" / "eula.txt", "");
    processes.add({5, "java.exe", "java.exe -jar server.jar", (dir / "mc").string()});
    const auto& minecraft = game("minecraft");
    EXPECT_TRUE(
        canDetectByTypicalPortAndFilesystem("java.exe", "java.exe -jar server.jar", 5, 25565, minecraft, processes));
    EXPECT_TRUE(
        canDetectByTypicalPortAndFilesystem("java.exe", "java.exe -jar server.jar", 5, 50000, minecraft, processes));
    EXPECT_FALSE(
        canDetectByTypicalPortAndFilesystem("java.exe", "java.exe -jar server.jar", 5, 8080, minecraft, processes));
    EXPECT_FALSE(
        canDetectByTypicalPortAndFilesystem("javaw2.exe", "java.exe -jar server.jar", 5, 25565, minecraft, processes));
}
