#pragma once
// A game record together with what every scan needs of it already prepared: lower-cased evidence and the
// regular expressions compiled once (patterns that do not compile are left out, wherever they are used).

#include "gamedetect/game_config.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace re2 {
class RE2;
}

namespace tarnwick {

// A compiled pattern and the capture group whose text it yields.
struct CapturePattern {
    std::shared_ptr<const re2::RE2> regex;
    int group = 1;
};

struct GameDefinition {
    GameConfig config;
    std::vector<std::string> lowerIndicators;
    std::vector<std::string> lowerStrongIndicators;
    std::vector<std::vector<std::string>> lowerCombinations;
    std::vector<std::string> lowerProcessNames;
    std::vector<std::shared_ptr<const re2::RE2>> indicatorPatterns;  // compiled from the lower-cased text
    std::vector<CapturePattern> portPatterns;
    std::vector<CapturePattern> hostPatterns;
    std::vector<std::shared_ptr<const re2::RE2>> workingDirPatterns;  // one per usable argPatterns entry
    std::shared_ptr<const re2::RE2> jarFilePattern;                   // Minecraft's server jar name
};

using GameHandle = std::shared_ptr<const GameDefinition>;

GameHandle makeGameDefinition(GameConfig config);

// A pattern compiled with the house options (no logging of bad patterns); nothing when it does not compile.
std::shared_ptr<const re2::RE2> compilePattern(std::string_view pattern);
bool patternMatches(const re2::RE2& regex, std::string_view text);
// The text of capture group `group` of the first match, or nothing when there is no match or no such group.
std::optional<std::string> patternCapture(const re2::RE2& regex, std::string_view text, int group);
// The pattern text that matches `literal` exactly.
std::string quoteRegex(std::string_view literal);

}  // namespace tarnwick
