/*
 * Builds the six built-in game records and their presentation entries from small helpers. baseGame
 * sets what every game shares; ports, captures, rule and rangeRule turn literals into config
 * structs; folderEvidence assembles the folder checks. defaultGames returns the games, the
 * presentations and a display order that lists the same ids in another order. builtInGameIDs takes
 * the reserved ids from that display order, so an id is reserved only while it appears there.
 */
#include "gamedetect/default_games.h"

#include "core/build_settings.h"

namespace tarnwick {

namespace {

// Gives every listed port the same protocol: ports({2456, 2457}, "udp") yields two udp entries.
std::vector<PortConfig> ports(std::initializer_list<int> numbers, const char* protocol) {
    std::vector<PortConfig> out;
    for (int n : numbers) out.push_back({n, protocol});
    return out;
}

// Each pattern's value is taken from capture group 1, so every pattern passed here has the port or
// host in its first parenthesised group.
std::vector<PortCmdlinePattern> captures(std::initializer_list<const char*> patterns) {
    std::vector<PortCmdlinePattern> out;
    for (const char* p : patterns) out.push_back({p, 1});
    return out;
}

// A single-port rule leaves the range empty. A range rule sets the port to 0 and relies on the
// range instead.
PortPriorityRule rule(int port, int score, const char* reason) { return {port, std::nullopt, score, reason}; }
PortPriorityRule rangeRule(int min, int max, int score, const char* reason) {
    return {0, PortRange{min, max}, score, reason};
}

// Shared by every built-in game except Minecraft, which sets its own weights. Custom profiles get
// a separate set.
ScoringWeights dedicatedServerWeights() { return {35, 10, 15, 20, 0, 10, 35}; }

// Every built-in game is offered and scanned, finds its folder from the process, and takes its name from the
// presentation.
GameConfig baseGame(const char* id, const char* name, const char* protocol) {
    // Enabled and AutoDetect start out true for every built-in game, whereas a custom profile's
    // Enabled comes from the user.
    GameConfig game;
    game.ID = id;
    game.Name = name;
    game.Enabled = true;
    game.AutoDetect = true;
    game.Protocol = protocol;
    game.WorkingDir.UseCwd = true;
    game.WorkingDir.UseExeDir = true;
    return game;
}

// The condition text is stored as given next to the two minimum counts and is not derived from
// them. Each call below passes text that agrees with its numbers, for example Rust's 0 files, 1
// dir and "dirs >= 1".
FilesystemMatchers folderEvidence(std::vector<std::string> optionalFiles, std::vector<std::string> optionalDirs,
                                  int minOptionalFiles, int minOptionalDirs, const char* condition) {
    FilesystemMatchers fs;
    fs.OptionalFiles = std::move(optionalFiles);
    fs.OptionalDirs = std::move(optionalDirs);
    fs.MatchThreshold.MinOptionalFiles = minOptionalFiles;
    fs.MatchThreshold.MinOptionalDirs = minOptionalDirs;
    fs.MatchThreshold.AlternativeCondition = condition;
    return fs;
}

GameConfig minecraft() {
    GameConfig game = baseGame("minecraft", "Minecraft", "tcp");
    // These process names are the Java launchers, so every Minecraft-specific marker sits in the
    // command-line and folder lists below.
    game.ProcessNames = {"java.exe", "javaw.exe", "java"};
    game.DefaultPorts = ports({25565, 25566, 25567}, "tcp");
    game.Cmdline.Indicators = {".minecraft",
                               ".netlauncher",
                               "minecraft/runtime",
                               "mojang/minecraft",
                               "minecraft_server.",
                               "fabric-server-launch.jar",
                               "forge-installer.jar",
                               "paper-",
                               "spigot-",
                               "bukkit-",
                               "forge-",
                               "minecraftforge/forge",
                               "libraries/net/minecraftforge/forge/",
                               "libraries/net/minecraft/server/",
                               "user_jvm_args.txt",
                               "win_args.txt",
                               "forgeserver",
                               "--launchTarget",
                               "--fml.mcVersion",
                               "--fml.forgeVersion",
                               "cpw.mods.bootstraplauncher",
                               "net.minecraft.server.mainserver",
                               "net.minecraft.bundler.main",
                               "cpw.mods.fml.relauncher.serverlaunchwrapper",
                               "org.bukkit.craftbukkit",
                               "--gameDir",
                               "--assetsDir",
                               "--versionType"};
    game.Cmdline.RegexPatterns = {R"([\\"/]minecraft[^\\/]*\.jar)",
                                  R"(libraries[\\/]net[\\/]minecraftforge[\\/]forge[\\/])",
                                  R"(libraries[\\/]net[\\/]minecraft[\\/]server[\\/])"};
    game.Cmdline.StrongIndicators = {"net.minecraft.server.mainserver", "net.minecraft.bundler.main",
                                     "cpw.mods.bootstraplauncher", "--launchTarget forgeserver"};
    // Each inner list is a group of markers given together. Several are written in lower case,
    // like "--launchtarget", while the plain indicators keep mixed case such as "--launchTarget".
    game.Cmdline.StrongIndicatorCombinations = {{{"minecraft_server", ".jar"}},
                                                {{".minecraft", "--gameDir"}},
                                                {{"libraries/net/minecraftforge/forge/", "win_args.txt"}},
                                                {{"user_jvm_args.txt", "win_args.txt", "nogui"}},
                                                {{"--launchtarget", "forgeserver"}},
                                                {{"--fml.mcversion", "--fml.forgeversion"}}};
    game.Filesystem = folderEvidence({"banned-ips.json", "ops.json", "whitelist.json"},
                                     {"world", "world_nether", "world_the_end", "plugins", "mods", "config"}, 2, 1,
                                     "files >= 2 || dirs >= 1");
    // Assigned after folderEvidence because that helper takes only the optional files and folders.
    game.Filesystem.RequiredFiles = {"server.properties", "eula.txt"};
    game.WorkingDir.ArgPatterns = {"--gameDir", "-Duser.dir"};
    // The port comes from --port, -p or a server-port= or server-port: setting; "--port 25570"
    // gives 25570 from group 1.
    game.Ports.CmdlinePatterns = captures({R"(--port\s+(\d+))", R"(-p\s+(\d+))", R"(server-port[=:]\s*(\d+))"});
    game.Ports.HostCmdlinePatterns = captures({R"(server-ip[=:]\s*([^\s]+))", R"(--host\s+([^\s]+))"});
    game.Ports.FallbackPort = 25565;
    // The fixed ports score 100, 90 and 80 in order, and any port in 49152–65535 scores 70.
    game.Ports.PriorityRules = {
        rule(25565, 100, "стандартный порт Minecraft"), rule(25566, 90, "альтернативный порт Minecraft #1"),
        rule(25567, 80, "альтернативный порт Minecraft #2"), rangeRule(49152, 65535, 70, "динамический порт LAN")};
    game.Ports.PreferredProtocol = "tcp";
    game.Ports.SocketState = "LISTEN";
    game.Scoring = {30, 10, 20, 15, 10, 5, 30};
    return game;
}

GameConfig counterStrike16() {
    GameConfig game = baseGame("cs16", "Counter-Strike 1.6", "udp");
    game.ProcessNames = {"hl.exe", "hlds.exe", "hlds_run", "hlds", "hlds_linux"};
    game.DefaultPorts = ports({27015, 27016, 27017}, "udp");
    game.Cmdline.Indicators = {"-game cstrike", "+map", "+maxplayers", "sv_lan", "hlds", "hl.exe", "cstrike"};
    // The +port pattern appears both here and in Ports.CmdlinePatterns below, where captures()
    // marks group 1 as the port.
    game.Cmdline.RegexPatterns = {R"(-game\s+cstrike)", R"(\+port\s+(\d+))", R"(hlds(?:_run)?(?:\.exe)?)",
                                  R"(hl(?:\.exe)?)"};
    game.Cmdline.StrongIndicators = {"-game cstrike", "hl.exe"};
    game.Cmdline.StrongIndicatorCombinations = {{{"-game", "cstrike"}}};
    game.Filesystem = folderEvidence({"liblist.gam", "server.cfg", "mapcycle.txt"}, {"cstrike", "valve", "maps"}, 1, 1,
                                     "files >= 1 || dirs >= 1");
    game.Ports.CmdlinePatterns = captures({R"(\+port\s+(\d+))", R"(-port\s+(\d+))"});
    game.Ports.HostCmdlinePatterns = captures({R"(-ip\s+([^\s]+))", R"(\+ip\s+([^\s]+))"});
    game.Ports.FallbackPort = 27015;
    // The range rule overlaps the three fixed ports; ports 27018–27030 are matched by the range
    // alone.
    game.Ports.PriorityRules = {
        rule(27015, 100, "стандартный порт CS 1.6"), rule(27016, 90, "альтернативный порт CS 1.6 #1"),
        rule(27017, 80, "альтернативный порт CS 1.6 #2"), rangeRule(27015, 27030, 70, "диапазон портов CS 1.6")};
    game.Ports.PreferredProtocol = "udp";
    game.Scoring = dedicatedServerWeights();
    return game;
}

GameConfig terraria() {
    GameConfig game = baseGame("terraria", "Terraria", "tcp");
    // Linux: the vanilla server's binaries and TShock, which runs as its own host program or under dotnet.
    game.ProcessNames = {"TerrariaServer.exe",
                         "TerrariaServer",
                         "TerrariaServer.bin.x86",
                         "TerrariaServer.bin.x64",
                         "TerrariaServer.bin.x86_64",
                         "TShock.Server",
                         "dotnet"};
    game.DefaultPorts = ports({7777, 7778, 7779}, "tcp");
    game.Cmdline.Indicators = {"terrariaserver", "-config",  "-world",    "-worldname",
                               "-autocreate",    "-players", "-password", "-motd"};
    game.Cmdline.RegexPatterns = {R"(terrariaserver(?:\.exe)?)", R"(-port\s+(\d+))", R"(-world\s+[^\s]+\.wld)",
                                  R"(-config\s+[^\s]+(?:\.txt)?)"};
    game.Cmdline.StrongIndicators = {"terrariaserver", "terrariaserver.exe"};
    game.Cmdline.StrongIndicatorCombinations = {{{"-world", ".wld"}}, {{"-config", "-port"}}};
    // One optional file or one folder is enough, as the condition text says.
    game.Filesystem = folderEvidence({"serverconfig.txt", "banlist.txt", "steam_appid.txt"},
                                     {"Worlds", "Players", "Content", "Mods"}, 1, 1, "files >= 1 || dirs >= 1");
    game.Ports.CmdlinePatterns = captures({R"(-port\s+(\d+))"});
    game.Ports.HostCmdlinePatterns = captures({R"(-ip\s+([^\s]+))"});
    game.Ports.FallbackPort = 7777;
    game.Ports.PriorityRules = {
        rule(7777, 100, "стандартный порт Terraria"), rule(7778, 90, "альтернативный порт Terraria #1"),
        rule(7779, 80, "альтернативный порт Terraria #2"), rangeRule(7777, 7790, 70, "диапазон портов Terraria")};
    game.Ports.PreferredProtocol = "tcp";
    game.Ports.SocketState = "LISTEN";
    game.Scoring = dedicatedServerWeights();
    return game;
}

GameConfig valheim() {
    GameConfig game = baseGame("valheim", "Valheim", "udp");
    game.ProcessNames = {"valheim_server.exe", "valheim_server", "valheim_server.x86_64"};
    game.DefaultPorts = ports({2456, 2457}, "udp");
    game.Cmdline.Indicators = {"valheim_server", "-nographics", "-batchmode", "-world"};
    // (?i) makes these patterns ignore case, and (?:\s+|=) accepts either a space or an equals
    // sign, so both "-Port=2456" and "-port 2456" match.
    game.Cmdline.RegexPatterns = {R"((?i)valheim_server(?:\.exe|\.x86_64)?)", R"((?i)-port(?:\s+|=)\d+)"};
    game.Cmdline.StrongIndicators = {"valheim_server"};
    game.Cmdline.StrongIndicatorCombinations = {{{"-nographics", "-batchmode", "-world"}}};
    game.Filesystem = folderEvidence({"valheim_server.exe", "valheim_server.x86_64", "steam_appid.txt"},
                                     {"valheim_server_Data", "linux64"}, 1, 1, "files >= 1 || dirs >= 1");
    // The same form with the digits captured: "-port=2457" gives 2457.
    game.Ports.CmdlinePatterns = captures({R"((?i)-port(?:\s+|=)(\d+))"});
    game.Ports.FallbackPort = 2456;
    game.Ports.PriorityRules = {rule(2456, 100, "default Valheim game port"),
                                rangeRule(2456, 2500, 80, "common Valheim server port range")};
    game.Ports.PreferredProtocol = "udp";
    game.Scoring = dedicatedServerWeights();
    return game;
}

GameConfig rust() {
    GameConfig game = baseGame("rust", "Rust", "udp");
    game.ProcessNames = {"RustDedicated.exe", "RustDedicated"};
    game.DefaultPorts = ports({28015}, "udp");
    game.Cmdline.Indicators = {"rustdedicated", "-batchmode", "+server.port", "+server.identity", "+server.level"};
    game.Cmdline.RegexPatterns = {R"((?i)rustdedicated(?:\.exe)?)", R"((?i)\+server\.port(?:\s+|=)\d+)",
                                  R"((?i)\+server\.identity(?:\s+|=))"};
    game.Cmdline.StrongIndicators = {"rustdedicated"};
    game.Cmdline.StrongIndicatorCombinations = {{{"-batchmode", "+server.port"}}, {{"-batchmode", "+server.identity"}}};
    // No optional file is needed, only one of the listed folders.
    game.Filesystem = folderEvidence({"RustDedicated.exe", "steam_appid.txt"},
                                     {"RustDedicated_Data", "server", "Bundles", "oxide"}, 0, 1, "dirs >= 1");
    game.Ports.CmdlinePatterns = captures({R"((?i)\+server\.port(?:\s+|=)(\d+))"});
    game.Ports.HostCmdlinePatterns = captures({R"re((?i)\+server\.ip(?:\s+|=)"?([^\s"]+))re"});
    game.Ports.FallbackPort = 28015;
    game.Ports.PriorityRules = {rule(28015, 100, "default Rust game port"),
                                rangeRule(28015, 28100, 80, "common Rust server port range")};
    game.Ports.PreferredProtocol = "udp";
    game.Scoring = dedicatedServerWeights();
    return game;
}

GameConfig counterStrike2() {
    GameConfig game = baseGame("cs2", "Counter-Strike 2", "udp");
    game.ProcessNames = {"cs2.exe", "cs2", "srcds.exe", "srcds", "srcds_linux"};
    game.DefaultPorts = ports({27015, 27016, 27017}, "udp");
    // game/csgo is listed with both slash directions so that either path form counts.
    game.Cmdline.Indicators = {"cs2",         "-dedicated", "+game_alias csgo", "+map",
                               "+maxplayers", "game/csgo",  "game\\csgo",       "srcds"};
    game.Cmdline.RegexPatterns = {R"(cs2(?:\.exe)?)", R"(srcds(?:_linux)?(?:\.exe)?)", R"(\+game_alias\s+csgo)",
                                  R"(-port\s+(\d+))", R"(hostport\s+(\d+))"};
    game.Cmdline.StrongIndicators = {"-dedicated", "+game_alias csgo", "srcds"};
    game.Cmdline.StrongIndicatorCombinations = {{{"-dedicated", "+game_alias", "csgo"}}, {{"srcds", "+map"}}};
    game.Filesystem = folderEvidence({"gameinfo.gi", "steam.inf", "cs2.exe"}, {"game", "csgo", "maps", "cfg"}, 1, 1,
                                     "files >= 1 || dirs >= 1");
    game.Ports.CmdlinePatterns = captures({R"(-port\s+(\d+))", R"(hostport\s+(\d+))", R"(\+port\s+(\d+))"});
    game.Ports.HostCmdlinePatterns = captures({R"(-ip\s+([^\s]+))", R"(\+ip\s+([^\s]+))"});
    game.Ports.FallbackPort = 27015;
    game.Ports.PriorityRules = {rule(27015, 100, "стандартный порт CS2"), rule(27016, 90, "альтернативный порт CS2 #1"),
                                rule(27017, 80, "альтернативный порт CS2 #2"),
                                rangeRule(27015, 27030, 70, "диапазон портов CS2")};
    game.Ports.PreferredProtocol = "udp";
    game.Scoring = dedicatedServerWeights();
    return game;
}

std::vector<GamePresentation> presentations() {
    // Entries match the games by id. Only cs2 fills the fourth and sixth fields. Rust's fifth
    // field comes from the build settings instead of a fixed path, and Valheim leaves it empty.
    return {
        {"minecraft", "Minecraft", "", "", "/guides/minecraft-server-for-friends", ""},
        {"cs16", "Counter-Strike 1.6", "", "", "/guides/cs16-server-for-friends", ""},
        {"terraria", "Terraria", "", "", "/guides/terraria-server-for-friends", ""},
        {"rust", "Rust", "rust", "", build::RustServerHelpURL, ""},
        {"valheim", "Valheim", "valheim", "", "", ""},
        {"cs2", "Counter-Strike 2", "", "gameStatus.notice.cs2", "/guides/cs2-server-for-friends",
         "/guides/cs2-server-for-friends#game-server-not-working"},
    };
}

}  // namespace

DefaultGames defaultGames() {
    DefaultGames out;
    // Order of the records; displayOrder below lists the same six ids in a different order.
    out.games = {minecraft(), counterStrike16(), terraria(), valheim(), rust(), counterStrike2()};
    out.presentations = presentations();
    out.displayOrder = {"minecraft", "cs2", "cs16", "rust", "valheim", "terraria"};
    return out;
}

}  // namespace tarnwick

namespace tarnwick {

std::set<std::string, std::less<>> builtInGameIDs() {
    // Builds all six game records just to read their ids. The transparent comparator allows
    // lookups by string_view, and the set has the same type as
    // CustomProfileStoreOptions::reservedIDs.
    auto order = defaultGames().displayOrder;
    return {order.begin(), order.end()};
}

}  // namespace tarnwick
