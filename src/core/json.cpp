#include "core/json.h"

namespace tarnwick {

namespace {
// Deeper than any record the client reads. Copying, comparing and writing a JSON value recurse once per level, so
// text nested a few hundred thousand levels deep (a megabyte of "[" from a service, a game or a file) would
// overflow a thread's stack; it is refused while it is read, which does not recurse.
constexpr int kMaxJsonDepth = 128;
}  // namespace

Result<Json> parseJson(std::string_view text) {
    bool tooDeep = false;
    // Values past the bound are dropped as they are read, so nothing deep is ever built.
    auto bound = [&tooDeep](int depth, nlohmann::json::parse_event_t, Json&) {
        if (depth > kMaxJsonDepth) tooDeep = true;
        return !tooDeep;
    };
    try {
        Json parsed = Json::parse(text, bound);
        if (tooDeep) return errorf("JSON nested deeper than {} levels", kMaxJsonDepth);
        return parsed;
    } catch (const nlohmann::json::exception& e) {
        return makeError(e.what());
    }
}

std::string dumpIndented(const OrderedJson& value) {
    return value.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

}  // namespace tarnwick
