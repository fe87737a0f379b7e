/*
 * Matches ports against a game's priority rules, the first rule in list order winning.
 */
#include "gamedetect/game_config.h"

namespace tarnwick {

bool portRuleMatches(const PortPriorityRule& rule, int port) {
    if (rule.Range) return port >= rule.Range->Min && port <= rule.Range->Max;
    return rule.Port != 0 && rule.Port == port;
}

const PortPriorityRule* firstMatchingPortRule(const std::vector<PortPriorityRule>& rules, int port) {
    for (const auto& rule : rules) {
        // The pointer refers into rules and stays valid only while that vector is unchanged.
        if (portRuleMatches(rule, port)) return &rule;
    }
    return nullptr;
}

}  // namespace tarnwick
