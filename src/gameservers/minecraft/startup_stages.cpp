/*
 * Turns a Minecraft server's console text into start progress and failure reports.
 * startupStageFromLog maps one line to a stage and a progress fraction, consoleFailureReason picks
 * the likeliest error line from collected entries, and startupFailureCause and startupFailureText
 * reduce a failed readiness wait to a cause word and a prefixed JSON record. Each function works
 * only on its arguments and keeps no state.
 */
#include "gameservers/minecraft/startup_stages.h"

#include "core/text.h"

#include <re2/re2.h>

#include <algorithm>
#include <array>

namespace tarnwick {

namespace {

// Matching is case-sensitive, so callers pass lower-cased text and lower-case needles.
bool containsAny(std::string_view text, std::initializer_list<std::string_view> needles) {
    return std::any_of(needles.begin(), needles.end(),
                       [&](std::string_view needle) { return text.find(needle) != std::string_view::npos; });
}

constexpr std::size_t kReasonLimit = 500;

}  // namespace

std::optional<StartupStage> startupStageFromLog(std::string_view line) {
    const std::string lower = text::toLower(line);
    // Both fragments of the "Done (...)! For help" line are required, so a line holding only one
    // of them does not report ready.
    if (lower.find("done (") != std::string::npos && lower.find("for help") != std::string::npos) {
        return StartupStage{"ready", 1.0, true};
    }
    if (lower.find("preparing spawn area") != std::string::npos) {
        // The regex runs on the original line with (?i), and the static is built once on first
        // use.
        static const RE2 percent(R"re((?i)preparing spawn area:\s*([0-9]+)%)re");
        int value = 0;
        if (RE2::PartialMatch(re2::StringPiece(line.data(), line.size()), percent, &value)) {
            // Progress spans 0.65 to 0.95: 40% gives 0.65 + 0.12 = 0.77, and a value above 100
            // counts as 100.
            return StartupStage{"generating_spawn", 0.65 + 0.003 * std::min(value, 100), false};
        }
        return StartupStage{"generating_spawn", 0.75, false};
    }
    // This is tested after the spawn-area case because "preparing spawn area" also contains
    // "preparing spawn".
    if (containsAny(lower, {"preparing start region", "preparing level", "preparing spawn"})) {
        return StartupStage{"preparing_world", 0.6, false};
    }
    if (containsAny(lower, {"loading libraries", "loading plugins", "enabling "})) {
        return StartupStage{"loading_plugins", 0.4, false};
    }
    if (containsAny(lower, {"starting minecraft server version", "this server is running paper"})) {
        return StartupStage{"loading_server", 0.2, false};
    }
    return std::nullopt;
}

std::string consoleFailureReason(const std::vector<MinecraftConsoleEntry>& entries) {
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
        const std::string trimmed = text::trim(it->Line);
        const std::string lower = text::toLower(trimmed);
        if (containsAny(lower, {"[error]", " error", "exception", "failed", "failure", "unable", "could not",
                                "unsupportedclassversionerror", "address already in use", "requires java",
                                "you need to agree to the eula"})) {
            // The limit counts bytes of the trimmed line.
            return trimmed.substr(0, kReasonLimit);
        }
    }
    return {};
}

std::string startupFailureCause(const std::optional<Error>& error, bool cancelled) {
    if (!error) return "unknown";
    const std::string lower = text::toLower(error->message);
    // A timeout wins even when cancelled is set; cancellation is reported only for other messages.
    if (lower.find("timed out") != std::string::npos) return "timeout";
    if (cancelled) return "cancelled";
    if (lower.find("not running") != std::string::npos) return "not_running";
    return "exited";
}

std::string startupFailureText(const MinecraftStartupFailure& failure) {
    try {
        // A console line may hold bytes that are not UTF-8: they become U+FFFD rather than losing the record.
        return "SERVER_STARTUP_FAILED:" +
               encodeRecord(failure).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    } catch (...) {
        // Any exception from encoding or dumping leaves the bare prefix without JSON.
        return "SERVER_STARTUP_FAILED";
    }
}

std::vector<std::string> paperServerArguments(int memoryMB) {
    // Only the initial heap is capped: 4096 gives -Xms1024M -Xmx4096M, 512 gives -Xms512M
    // -Xmx512M.
    return {"-Xms" + std::to_string(std::min(memoryMB, 1024)) + "M",
            "-Xmx" + std::to_string(memoryMB) + "M",
            "-Dfile.encoding=UTF-8",
            "-jar",
            "server.jar",
            "nogui"};
}

}  // namespace tarnwick
