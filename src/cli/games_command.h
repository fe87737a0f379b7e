#pragma once
// The headless games command:
//   tarnwick games   scans the processes once and prints one JSON line: every enabled game that takes part in
//                    detection (the built-in games and automatic custom profiles, in display order), each as
//                    "game:status" carries it (isRunning, gameName, gameId, detectedHost, detectedPort, protocol,
//                    pid, processName, workingDir, additionalPorts).
// It shows on a host without a desktop what quick connect would expose. Errors go to standard error as
// "tarnwick games: TEXT" with exit code 1.

namespace tarnwick::cli {

int runGames();

}  // namespace tarnwick::cli
