#include "http/bounded_json.h"

namespace tarnwickd {

std::optional<nlohmann::json> parseBoundedJson(std::string_view text, int maxDepth) {
    bool tooDeep = false;
    // Values past the bound are dropped as they are read, so nothing deep is ever built.
    auto bound = [&tooDeep, maxDepth](int depth, nlohmann::json::parse_event_t, nlohmann::json&) {
        if (depth > maxDepth) tooDeep = true;
        return !tooDeep;
    };
    auto parsed = nlohmann::json::parse(text, bound, false);
    if (tooDeep || parsed.is_discarded()) return std::nullopt;
    return parsed;
}

}  // namespace tarnwickd
