#pragma once
// One game the client can recognise: the names of its server programs, the evidence that proves a process is
// that server, and how its port is found. Plus what the interface shows for it.

#include "core/json.h"
#include "core/result.h"

#include <optional>
#include <string>
#include <vector>

namespace tarnwick {

struct PortConfig {
    int Port = 0;
    std::string Protocol;
};

struct IndicatorCombination {
    std::vector<std::string> All;  // every substring must be present; an empty list counts as present
};

struct CmdlineMatchers {
    std::vector<std::string> Indicators;
    std::vector<std::string> RegexPatterns;  // lower-cased before compiling, matched against the lower-cased line
    std::vector<std::string> StrongIndicators;
    std::vector<IndicatorCombination> StrongIndicatorCombinations;
};

struct FilesystemMatchThreshold {
    int MinRequiredFiles = 0;
    int MinOptionalFiles = 0;
    int MinRequiredDirs = 0;
    int MinOptionalDirs = 0;
    // Only the phrases "files >= 2" and "dirs >= 1" mean anything here; the text is not an expression.
    std::string AlternativeCondition;
};

struct FilesystemMatchers {
    std::vector<std::string> RequiredFiles;
    std::vector<std::string> OptionalFiles;
    std::vector<std::string> RequiredDirs;
    std::vector<std::string> OptionalDirs;
    FilesystemMatchThreshold MatchThreshold;
};

struct WorkingDirExtraction {
    std::vector<std::string> ArgPatterns;  // "--gameDir" (then a blank), "-Duser.dir" (then "="), "name=" (directly)
    bool UseCwd = false;
    bool UseExeDir = false;
};

struct PortCmdlinePattern {
    std::string Regex;
    int GroupIndex = 1;
};

struct PortRange {
    int Min = 0;
    int Max = 0;
};

struct PortPriorityRule {
    int Port = 0;
    std::optional<PortRange> Range;  // inclusive; when present the rule matches the range, not Port
    int Score = 0;
    std::string Reason;  // for log lines only
};

struct PortDetection {
    std::vector<PortCmdlinePattern> CmdlinePatterns;
    std::vector<PortCmdlinePattern> HostCmdlinePatterns;
    int FallbackPort = 0;
    std::vector<PortPriorityRule> PriorityRules;
    std::string PreferredProtocol;  // "tcp", "udp" or empty (tcp)
    std::string SocketState;        // when set, only sockets in exactly this state ("LISTEN")
};

struct ScoringWeights {
    int StrongCmdlineIndicator = 0;
    int CmdlineIndicator = 0;
    int FilesystemMatch = 0;
    int TypicalPort = 0;
    int JarFilename = 0;
    int ProcessTypeMatch = 0;
    int AcceptanceThreshold = 0;
};

struct GameConfig {
    std::string ID;
    std::string Name;
    bool Enabled = false;
    std::vector<std::string> ProcessNames;
    std::vector<PortConfig> DefaultPorts;  // the first is the game's default port
    std::string Protocol;                  // "tcp" or "udp"
    bool AutoDetect = false;
    CmdlineMatchers Cmdline;
    FilesystemMatchers Filesystem;
    WorkingDirExtraction WorkingDir;
    PortDetection Ports;
    ScoringWeights Scoring;
};

struct GamePresentation {
    std::string ID;
    std::string Name;
    std::string Icon;     // an icon key of the interface
    std::string Notice;   // a key of the interface's text catalogue
    std::string HelpURL;  // a path on the service's web site or an absolute address
    std::string NoticeURL;
};

// True when a rule matches: a range holds the port, or a rule without range names exactly this (non-zero) port.
bool portRuleMatches(const PortPriorityRule& rule, int port);
// The first matching rule, in list order.
const PortPriorityRule* firstMatchingPortRule(const std::vector<PortPriorityRule>& rules, int port);

OrderedJson toJson(const GameConfig& game);
Result<GameConfig> gameConfigFromJson(const Json& value);
OrderedJson toJson(const GamePresentation& presentation);

}  // namespace tarnwick
