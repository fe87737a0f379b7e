/*
 * Helpers for the text phase: authAnswerLength finds where the answer ends in the buffered bytes,
 * checkAuthAnswer judges it, and ackKey builds the key shared by expected and received
 * acknowledgements.
 */
#include "tunnel/relay_answer.h"

#include "core/text.h"
#include "wire/frames.h"

namespace tarnwick {

std::size_t authAnswerLength(std::string_view pending, bool relayClosed) {
    if (auto newline = pending.find('\n'); newline != std::string_view::npos) return newline + 1;
    if (pending.size() >= wire::kMaxAuthAnswer || relayClosed) return pending.size();
    return 0;
}

Status checkAuthAnswer(std::string_view answer) {
    std::string trimmed = text::trim(answer);
    if (trimmed == "OK" || trimmed == "OK_FALLBACK") return {};
    while (!answer.empty() && (answer.back() == '\n' || answer.back() == '\r')) answer.remove_suffix(1);
    return errorf("authentication failed: {}", answer);
}

std::string ackKey(std::string_view protocol, std::uint32_t port) {
    return text::toLower(protocol) + ":" + std::to_string(port);
}

}  // namespace tarnwick
