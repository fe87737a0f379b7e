/*
 * Parses incoming call messages into BridgeCall, stopping at the first problem with a readable
 * error. It encodes answers and events as compact JSON, with keys in the order they are written.
 */
#include "bridge/bridge_message.h"

#include <fmt/format.h>

namespace tarnwick::bridge {

namespace {

// Texts from elsewhere (a service's error, a file name) may hold bytes that are not UTF-8: they are replaced
// rather than failing the answer.
template <class J>
std::string dump(const J& value) {
    // An indent of -1 gives compact output, and ensure_ascii false keeps non-ASCII UTF-8 as it is.
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

BridgeCall parseBridgeCall(std::string_view text) {
    BridgeCall call;
    auto parsed = parseJson(text);
    if (!parsed) {
        call.error = "malformed message: not JSON";
        return call;
    }
    Json& message = *parsed;
    if (!message.is_object()) {
        call.error = "malformed message: expected an object";
        return call;
    }
    if (auto id = message.find("id"); id != message.end()) {
        // Any other id type, such as true, an object or an array, leaves id null and fails the
        // next check.
        if (id->is_number() || id->is_string()) call.id = *id;
    }
    if (call.id.is_null()) {
        call.error = "malformed message: \"id\" must be a number or a string";
        return call;
    }
    auto op = message.find("op");
    if (op == message.end() || !op->is_string()) {
        call.error = "malformed message: \"op\" must be a string";
        return call;
    }
    call.op = op->get<std::string>();
    // Missing or null args keep the default empty array. The op is read first so the error can
    // name it, as in "Start: "args" must be an array".
    if (auto args = message.find("args"); args != message.end() && !args->is_null()) {
        if (!args->is_array()) {
            call.error = fmt::format("{}: \"args\" must be an array", call.op);
            return call;
        }
        call.args = std::move(*args);
    }
    return call;
}

std::string encodeResult(const Json& id, const OrderedJson& result) {
    OrderedJson out;
    // OrderedJson keeps "id" ahead of "result" in the text.
    out["id"] = id;
    out["result"] = result;
    return dump(out);
}

std::string encodeError(const Json& id, std::string_view error) {
    OrderedJson out;
    out["id"] = id;
    out["error"] = std::string(error);
    return dump(out);
}

std::string encodeEvent(std::string_view name, const Json& payload) {
    OrderedJson out;
    out["event"] = std::string(name);
    out["payload"] = payload;
    return dump(out);
}

}  // namespace tarnwick::bridge
