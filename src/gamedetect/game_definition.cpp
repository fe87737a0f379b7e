/*
 * Turns a game's configuration record into a shared, read-only definition with its evidence
 * lower-cased and its regular expressions compiled once, and supplies the small RE2 wrappers that
 * compile, match, capture and quote patterns. makeGameDefinition builds each pattern list through
 * these wrappers. A pattern that fails to compile comes back null and is dropped, so a bad entry
 * shortens its list instead of failing the whole record.
 */
#include "gamedetect/game_definition.h"

#include "core/text.h"

#include <re2/re2.h>

namespace tarnwick {

// Errors are not logged, so a bad pattern is only visible as the null this returns after the ok()
// check.
std::shared_ptr<const re2::RE2> compilePattern(std::string_view pattern) {
    RE2::Options options;
    options.set_log_errors(false);
    auto regex = std::make_shared<const RE2>(re2::StringPiece(pattern.data(), pattern.size()), options);
    if (!regex->ok()) return nullptr;
    return regex;
}

bool patternMatches(const re2::RE2& regex, std::string_view text) {
    // PartialMatch lets the pattern match anywhere inside the text, not only the whole of it.
    return RE2::PartialMatch(re2::StringPiece(text.data(), text.size()), regex);
}

std::optional<std::string> patternCapture(const re2::RE2& regex, std::string_view text, int group) {
    // Group 0 is the whole match; a group number above the pattern's count is refused here rather
    // than passed to Match.
    if (group < 0 || group > regex.NumberOfCapturingGroups()) return std::nullopt;
    // Room for the whole match plus every group up to the requested one; for example, group 2 asks
    // Match for 3 pieces.
    std::vector<re2::StringPiece> groups(static_cast<std::size_t>(group) + 1);
    re2::StringPiece input(text.data(), text.size());
    if (!regex.Match(input, 0, input.size(), RE2::UNANCHORED, groups.data(), static_cast<int>(groups.size()))) {
        return std::nullopt;
    }
    const auto& captured = groups[static_cast<std::size_t>(group)];
    // A group that took no part in the match has null data, while a group that matched nothing is
    // non-null with size 0 and yields an empty string.
    if (captured.data() == nullptr) return std::nullopt;
    return std::string(captured.data(), captured.size());
}

std::string quoteRegex(std::string_view literal) {
    return RE2::QuoteMeta(re2::StringPiece(literal.data(), literal.size()));
}

namespace {

std::vector<std::string> lowered(const std::vector<std::string>& values) {
    std::vector<std::string> out;
    out.reserve(values.size());
    for (const auto& v : values) out.push_back(text::toLower(v));
    return out;
}

// Entries whose regex fails to compile are skipped, so the output can be shorter than the input
// and positions need not line up.
std::vector<CapturePattern> compileCaptures(const std::vector<PortCmdlinePattern>& patterns) {
    std::vector<CapturePattern> out;
    for (const auto& p : patterns) {
        if (auto regex = compilePattern(p.Regex)) out.push_back({std::move(regex), p.GroupIndex});
    }
    return out;
}

// "--gameDir" is followed by a blank and the value, "-Duser.dir" by "=" and the value, "name=" directly by the
// value; any other option has no value form and is not used.
std::string workingDirArgumentPattern(std::string_view option) {
    std::string escaped = quoteRegex(option);
    // The checks run in this order, so an option starting with "--" takes the blank-separated form
    // even when it contains "=".
    if (option.starts_with("--")) return escaped + R"(\s+([^\s]+))";
    if (option.starts_with("-D")) return escaped + R"(=([^\s]+))";
    if (option.find('=') != std::string_view::npos) return escaped + R"(([^\s]+))";
    return {};
}

}  // namespace

GameHandle makeGameDefinition(GameConfig config) {
    auto game = std::make_shared<GameDefinition>();
    game->lowerIndicators = lowered(config.Cmdline.Indicators);
    game->lowerStrongIndicators = lowered(config.Cmdline.StrongIndicators);
    for (const auto& combination : config.Cmdline.StrongIndicatorCombinations) {
        game->lowerCombinations.push_back(lowered(combination.All));
    }
    game->lowerProcessNames = lowered(config.ProcessNames);
    for (const auto& pattern : config.Cmdline.RegexPatterns) {
        // The pattern text is lower-cased before compiling, so these patterns are meant for
        // lower-cased command lines.
        if (auto regex = compilePattern(text::toLower(pattern))) game->indicatorPatterns.push_back(std::move(regex));
    }
    game->portPatterns = compileCaptures(config.Ports.CmdlinePatterns);
    game->hostPatterns = compileCaptures(config.Ports.HostCmdlinePatterns);
    for (const auto& option : config.WorkingDir.ArgPatterns) {
        std::string pattern = workingDirArgumentPattern(option);
        // An option with no value form is skipped before compiling, since an empty pattern would
        // match every command line.
        if (pattern.empty()) continue;
        if (auto regex = compilePattern(pattern)) game->workingDirPatterns.push_back(std::move(regex));
    }
    if (config.ID == "minecraft" && config.Scoring.JarFilename > 0) {
        // Only for Minecraft with a positive jar-name weight; otherwise it stays null. The name
        // may not cross a path separator, so "minecraft_server.jar" matches but
        // "minecraft/server.jar" does not.
        game->jarFilePattern = compilePattern(R"(minecraft[^\\/]*\.jar)");
    }
    // Moved in last because every line above still reads from config.
    game->config = std::move(config);
    return game;
}

}  // namespace tarnwick
