#pragma once
// Weighing the evidence that a process is a game's server: its command line, the files in its folder, the port
// it listens on and its executable name. Each test adds the game's weight for it; the process is the game's
// server when the total reaches the game's acceptance threshold.

#include "gamedetect/game_definition.h"
#include "gamedetect/process_info.h"
#include "platform/process_source.h"

#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

// An ordinary indicator (substring or pattern) in the lower-cased command line.
bool isGameProcess(std::string_view commandLine, const GameDefinition& game);
// A strong indicator, or a combination whose every member is present.
bool hasStrongIndicator(std::string_view commandLine, const GameDefinition& game);
// The lower-cased name equals one of the game's lower-cased process names (extension included).
bool isProcessTypeMatch(std::string_view name, const GameDefinition& game);
bool portMatchesPriorityRule(int port, const GameDefinition& game);

// The server's folder: from an argument of the command line, else the process's current folder, else the
// folder of its executable; empty when none is known.
std::string extractWorkingDirectory(std::string_view commandLine, int pid, const GameDefinition& game,
                                    ProcessSource& processes);
// The files and folders the game expects in a folder.
bool folderMatchesGame(const std::filesystem::path& dir, const GameDefinition& game);
bool validateGameByFS(std::string_view commandLine, int pid, const GameDefinition& game, ProcessSource& processes);

// Without any command-line indicator a process counts only when its name, port and folder all fit.
bool canDetectByTypicalPortAndFilesystem(std::string_view name, std::string_view commandLine, int pid, int port,
                                         const GameDefinition& game, ProcessSource& processes);

struct ScoreResult {
    ProcessInfo process;
    int score = 0;
    std::vector<std::string> reasons;  // in the order the tests are made
};

ScoreResult scoreGameProcess(int pid, std::string_view name, std::string_view commandLine, const std::string& host,
                             int port, const GameDefinition& game, ProcessSource& processes);

}  // namespace tarnwick
