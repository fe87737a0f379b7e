#pragma once
// One game the client can recognise: the names of its server programs, the evidence that proves a process is
// that server, and how its port is found. Plus what the interface shows for it.

#include "core/records/record_mapping.h"

#include <optional>
#include <string>
#include <vector>

namespace tarnwick {

struct PortConfig {
    int Port = 0;
    std::string Protocol;
};
template <class Map>
void mapRecord(Map& m, PortConfig& r) {
    m.number("port", r.Port);
    m.text("protocol", r.Protocol);
}

struct IndicatorCombination {
    std::vector<std::string> All;  // every substring must be present; an empty list counts as present
};
template <class Map>
void mapRecord(Map& m, IndicatorCombination& r) {
    m.textList("all", r.All);
}

struct CmdlineMatchers {
    std::vector<std::string> Indicators;
    std::vector<std::string> RegexPatterns;  // lower-cased before compiling, matched against the lower-cased line
    std::vector<std::string> StrongIndicators;
    std::vector<IndicatorCombination> StrongIndicatorCombinations;
};
template <class Map>
void mapRecord(Map& m, CmdlineMatchers& r) {
    m.textList("indicators", r.Indicators);
    m.textList("regexPatterns", r.RegexPatterns);
    m.textList("strongIndicators", r.StrongIndicators);
    m.list("strongIndicatorCombinations", r.StrongIndicatorCombinations);
}

struct FilesystemMatchThreshold {
    int MinRequiredFiles = 0;
    int MinOptionalFiles = 0;
    int MinRequiredDirs = 0;
    int MinOptionalDirs = 0;
    // Only the phrases "files >= 2" and "dirs >= 1" mean anything here; the text is not an expression.
    std::string AlternativeCondition;
};
template <class Map>
void mapRecord(Map& m, FilesystemMatchThreshold& r) {
    m.number("minRequiredFiles", r.MinRequiredFiles);
    m.number("minOptionalFiles", r.MinOptionalFiles);
    m.number("minRequiredDirs", r.MinRequiredDirs);
    m.number("minOptionalDirs", r.MinOptionalDirs);
    m.text("alternativeCondition", r.AlternativeCondition);
}

struct FilesystemMatchers {
    std::vector<std::string> RequiredFiles;
    std::vector<std::string> OptionalFiles;
    std::vector<std::string> RequiredDirs;
    std::vector<std::string> OptionalDirs;
    FilesystemMatchThreshold MatchThreshold;
};
template <class Map>
void mapRecord(Map& m, FilesystemMatchers& r) {
    m.textList("requiredFiles", r.RequiredFiles);
    m.textList("optionalFiles", r.OptionalFiles);
    m.textList("requiredDirs", r.RequiredDirs);
    m.textList("optionalDirs", r.OptionalDirs);
    m.record("matchThreshold", r.MatchThreshold);
}

struct WorkingDirExtraction {
    std::vector<std::string> ArgPatterns;  // "--gameDir" (then a blank), "-Duser.dir" (then "="), "name=" (directly)
    bool UseCwd = false;
    bool UseExeDir = false;
};
template <class Map>
void mapRecord(Map& m, WorkingDirExtraction& r) {
    m.textList("argPatterns", r.ArgPatterns);
    m.flag("useCwd", r.UseCwd);
    m.flag("useExeDir", r.UseExeDir);
}

struct PortCmdlinePattern {
    std::string Regex;
    int GroupIndex = 1;
};
template <class Map>
void mapRecord(Map& m, PortCmdlinePattern& r) {
    m.text("regex", r.Regex);
    m.number("groupIndex", r.GroupIndex);
}

struct PortRange {
    int Min = 0;
    int Max = 0;
};
template <class Map>
void mapRecord(Map& m, PortRange& r) {
    m.number("min", r.Min);
    m.number("max", r.Max);
}

struct PortPriorityRule {
    int Port = 0;
    std::optional<PortRange> Range;  // inclusive; when present the rule matches the range, not Port
    int Score = 0;
    std::string Reason;  // for log lines only
};
template <class Map>
void mapRecord(Map& m, PortPriorityRule& r) {
    m.number("port", r.Port);
    m.optionalRecord("portRange", r.Range);
    m.number("score", r.Score);
    m.text("reason", r.Reason);
}

struct PortDetection {
    std::vector<PortCmdlinePattern> CmdlinePatterns;
    std::vector<PortCmdlinePattern> HostCmdlinePatterns;
    int FallbackPort = 0;
    std::vector<PortPriorityRule> PriorityRules;
    std::string PreferredProtocol;  // "tcp", "udp" or empty (tcp)
    std::string SocketState;        // when set, only sockets in exactly this state ("LISTEN")
};
template <class Map>
void mapRecord(Map& m, PortDetection& r) {
    m.list("cmdlinePatterns", r.CmdlinePatterns);
    m.list("hostCmdlinePatterns", r.HostCmdlinePatterns);
    m.number("fallbackPort", r.FallbackPort);
    m.list("priorityRules", r.PriorityRules);
    m.text("preferredProtocol", r.PreferredProtocol);
    m.text("socketState", r.SocketState);
}

struct ScoringWeights {
    int StrongCmdlineIndicator = 0;
    int CmdlineIndicator = 0;
    int FilesystemMatch = 0;
    int TypicalPort = 0;
    int JarFilename = 0;
    int ProcessTypeMatch = 0;
    int AcceptanceThreshold = 0;
};
template <class Map>
void mapRecord(Map& m, ScoringWeights& r) {
    m.number("strongCmdlineIndicator", r.StrongCmdlineIndicator);
    m.number("cmdlineIndicator", r.CmdlineIndicator);
    m.number("filesystemMatch", r.FilesystemMatch);
    m.number("typicalPort", r.TypicalPort);
    m.number("jarFilename", r.JarFilename);
    m.number("processTypeMatch", r.ProcessTypeMatch);
    m.number("acceptanceThreshold", r.AcceptanceThreshold);
}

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
template <class Map>
void mapRecord(Map& m, GameConfig& r) {
    m.text("id", r.ID);
    m.text("name", r.Name);
    m.flag("enabled", r.Enabled);
    m.textList("processNames", r.ProcessNames);
    m.list("defaultPorts", r.DefaultPorts);
    m.text("defaultProtocol", r.Protocol);
    m.flag("autoDetect", r.AutoDetect);
    m.record("cmdlineMatchers", r.Cmdline);
    m.record("filesystemMatchers", r.Filesystem);
    m.record("workingDirExtraction", r.WorkingDir);
    m.record("portDetection", r.Ports);
    m.record("scoring", r.Scoring);
}

struct GamePresentation {
    std::string ID;
    std::string Name;
    std::string Icon;     // an icon key of the interface
    std::string Notice;   // a key of the interface's text catalogue
    std::string HelpURL;  // a path on the service's web site or an absolute address
    std::string NoticeURL;
};
template <class Map>
void mapRecord(Map& m, GamePresentation& r) {
    m.text("id", r.ID);
    m.text("name", r.Name);
    m.text("icon", r.Icon, Omit::WhenEmpty);
    m.text("notice", r.Notice, Omit::WhenEmpty);
    m.text("helpUrl", r.HelpURL, Omit::WhenEmpty);
    m.text("noticeUrl", r.NoticeURL, Omit::WhenEmpty);
}

// True when a rule matches: a range holds the port, or a rule without range names exactly this (non-zero) port.
bool portRuleMatches(const PortPriorityRule& rule, int port);
// The first matching rule, in list order.
const PortPriorityRule* firstMatchingPortRule(const std::vector<PortPriorityRule>& rules, int port);

}  // namespace tarnwick
