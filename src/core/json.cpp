#include "core/json.h"

namespace tarnwick {

Result<Json> parseJson(std::string_view text) {
    try {
        return Json::parse(text);
    } catch (const nlohmann::json::exception& e) {
        return makeError(e.what());
    }
}

std::string dumpIndented(const OrderedJson& value) {
    return value.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

}  // namespace tarnwick
