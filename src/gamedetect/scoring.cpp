/*
 * Tests one process against one game's definition and adds the game's weight for each test that
 * passes. The command-line tests lower-case the text first, so the definition's indicators must
 * already be lower-case. The folder tests first pick a directory (a capture from the command line,
 * then the process's current folder, then its executable's folder) and then count the expected
 * files and folders in it. scoreGameProcess runs every test in a fixed order, records a reason for
 * each one that passes, and logs the total against the acceptance threshold.
 */
#include "gamedetect/scoring.h"

#include "core/log.h"
#include "core/text.h"

#include <re2/re2.h>

#include <algorithm>
#include <filesystem>

namespace tarnwick {

namespace {

// True when any needle occurs as a substring. An empty needle list gives false, but an empty
// needle string matches every haystack, because find("") returns 0.
bool containsAny(std::string_view haystack, const std::vector<std::string>& needles) {
    return std::any_of(needles.begin(), needles.end(),
                       [&](const std::string& needle) { return haystack.find(needle) != std::string_view::npos; });
}

// The error_code overload stops a permission or I/O failure from throwing, so such a path counts
// as absent.
bool entryExists(const std::filesystem::path& path) {
    std::error_code ec;
    return std::filesystem::exists(path, ec);
}

bool isFolder(const std::filesystem::path& path) {
    std::error_code ec;
    return std::filesystem::is_directory(path, ec);
}

// With folders set, a name counts only if it is a directory; otherwise any kind of entry counts,
// even a folder. Example: names {"a.txt", "b.txt"} with only b.txt present gives 1.
int countPresent(const std::filesystem::path& dir, const std::vector<std::string>& names, bool folders) {
    int count = 0;
    for (const auto& name : names) {
        auto path = dir / name;
        if (folders ? isFolder(path) : entryExists(path)) ++count;
    }
    return count;
}

}  // namespace

// Substring indicators are tried first, then each pattern in order; the first hit wins.
bool isGameProcess(std::string_view commandLine, const GameDefinition& game) {
    std::string lower = text::toLower(commandLine);
    if (containsAny(lower, game.lowerIndicators)) return true;
    return std::any_of(game.indicatorPatterns.begin(), game.indicatorPatterns.end(),
                       [&](const auto& regex) { return patternMatches(*regex, lower); });
}

// A combination passes when every member appears anywhere in the line, in any order. An empty
// combination passes, because all_of over an empty range is true.
bool hasStrongIndicator(std::string_view commandLine, const GameDefinition& game) {
    std::string lower = text::toLower(commandLine);
    if (containsAny(lower, game.lowerStrongIndicators)) return true;
    return std::any_of(game.lowerCombinations.begin(), game.lowerCombinations.end(), [&](const auto& members) {
        return std::all_of(members.begin(), members.end(),
                           [&](const std::string& member) { return lower.find(member) != std::string::npos; });
    });
}

// The whole lowered name must equal an entry, so "Java.EXE" matches "java.exe" but "java" does
// not.
bool isProcessTypeMatch(std::string_view name, const GameDefinition& game) {
    std::string lower = text::toLower(name);
    return std::find(game.lowerProcessNames.begin(), game.lowerProcessNames.end(), lower) !=
           game.lowerProcessNames.end();
}

bool portMatchesPriorityRule(int port, const GameDefinition& game) {
    return firstMatchingPortRule(game.config.Ports.PriorityRules, port) != nullptr;
}

// Patterns capture group 1 from the original-case command line, so the path keeps its case. An
// empty current folder or executable path counts as unknown, and the next source is tried.
std::string extractWorkingDirectory(std::string_view commandLine, int pid, const GameDefinition& game,
                                    ProcessSource& processes) {
    for (const auto& regex : game.workingDirPatterns) {
        if (auto value = patternCapture(*regex, commandLine, 1)) return *value;
    }
    const auto& extraction = game.config.WorkingDir;
    if (extraction.UseCwd) {
        if (auto cwd = processes.workingDirectory(pid); cwd && !cwd->empty()) return *cwd;
    }
    if (extraction.UseExeDir) {
        if (auto exe = processes.executablePath(pid); exe && !exe->empty()) {
            return std::filesystem::path(*exe).parent_path().string();
        }
    }
    return {};
}

// The alternative condition is tested by substring. If its text contains "files >= 2", any two
// present files accept at once, and "dirs >= 1" does the same for one folder; both skip the
// minimums. Otherwise each minimum above zero must be met, and the folder still needs two files or
// one folder. Example: 1 required file present, minimum 1, nothing else present gives files=1 and
// dirs=0, so false.
bool folderMatchesGame(const std::filesystem::path& dir, const GameDefinition& game) {
    const auto& fs = game.config.Filesystem;
    int requiredFiles = countPresent(dir, fs.RequiredFiles, false);
    int optionalFiles = countPresent(dir, fs.OptionalFiles, false);
    int requiredDirs = countPresent(dir, fs.RequiredDirs, true);
    int optionalDirs = countPresent(dir, fs.OptionalDirs, true);
    int files = requiredFiles + optionalFiles;
    int dirs = requiredDirs + optionalDirs;

    const auto& threshold = fs.MatchThreshold;
    const std::string& condition = threshold.AlternativeCondition;
    if (!condition.empty()) {
        if (condition.find("files >= 2") != std::string::npos && files > 1) return true;
        if (condition.find("dirs >= 1") != std::string::npos && dirs > 0) return true;
    }
    if (threshold.MinRequiredFiles > 0 && requiredFiles < threshold.MinRequiredFiles) return false;
    if (threshold.MinOptionalFiles > 0 && optionalFiles < threshold.MinOptionalFiles) return false;
    if (threshold.MinRequiredDirs > 0 && requiredDirs < threshold.MinRequiredDirs) return false;
    if (threshold.MinOptionalDirs > 0 && optionalDirs < threshold.MinOptionalDirs) return false;
    return files > 1 || dirs > 0;
}

bool validateGameByFS(std::string_view commandLine, int pid, const GameDefinition& game, ProcessSource& processes) {
    std::string dir = extractWorkingDirectory(commandLine, pid, game, processes);
    // An empty path joined with a name is relative, so without this return the checks would look
    // in the scanner's own current folder.
    if (dir.empty()) return false;
    return folderMatchesGame(dir, game);
}

bool canDetectByTypicalPortAndFilesystem(std::string_view name, std::string_view commandLine, int pid, int port,
                                         const GameDefinition& game, ProcessSource& processes) {
    // The && short-circuits, so the folder lookup, which queries the process, runs only after the
    // name and port fit.
    return isProcessTypeMatch(name, game) && portMatchesPriorityRule(port, game) &&
           validateGameByFS(commandLine, pid, game, processes);
}

// The process fields are filled before any test, so a rejected result still describes the process.
// The verdict is only logged; the caller gets the score and the reasons.
ScoreResult scoreGameProcess(int pid, std::string_view name, std::string_view commandLine, const std::string& host,
                             int port, const GameDefinition& game, ProcessSource& processes) {
    const GameConfig& config = game.config;
    const ScoringWeights& weights = config.Scoring;
    ScoreResult result;
    result.process.PID = pid;
    result.process.Name = std::string(name);
    result.process.CommandLine = std::string(commandLine);
    result.process.DetectedHost = host;
    result.process.DetectedPort = port;
    result.process.GameID = config.ID;
    result.process.GameName = config.Name;

    auto add = [&](bool passed, int weight, const char* reason) {
        if (!passed) return;
        result.score += weight;
        result.reasons.emplace_back(reason);
        logf("[ScoreDetect] PID {} {}: +{} {}", pid, config.ID, weight, reason);
    };
    add(hasStrongIndicator(commandLine, game), weights.StrongCmdlineIndicator, "strong cmdline indicator");
    add(isGameProcess(commandLine, game), weights.CmdlineIndicator, "cmdline indicator");
    add(validateGameByFS(commandLine, pid, game, processes), weights.FilesystemMatch, "filesystem match");
    add(portMatchesPriorityRule(port, game), weights.TypicalPort, "typical port");
    // Only the game with ID "minecraft", a positive weight and a compiled jar pattern gets this
    // test. For example, with strong weight 50, port weight 10 and threshold 60, a strong
    // indicator plus a typical port is accepted without this test.
    if (weights.JarFilename > 0 && config.ID == "minecraft" && game.jarFilePattern) {
        add(patternMatches(*game.jarFilePattern, text::toLower(commandLine)), weights.JarFilename,
            "minecraft jar filename");
    }
    add(isProcessTypeMatch(name, game), weights.ProcessTypeMatch, "process type matches");

    bool accepted = result.score >= weights.AcceptanceThreshold;
    logf("[ScoreDetect] PID {} {}: score {} of {} needed: {}", pid, config.ID, result.score,
         weights.AcceptanceThreshold, accepted ? "accepted" : "rejected");
    return result;
}

}  // namespace tarnwick
