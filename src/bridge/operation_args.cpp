/*
 * Decoders that turn one JSON argument into the C++ type of an operation's parameter. Each returns
 * an error text that completes "argument N (name) ...", and each writes out only on success.
 * OperationArgs::readOne calls the overload matching the parameter's type; on failure,
 * argumentError puts the operation, position and parameter name in front of the text. Record types
 * go through their own record decoders. Integers accept a JavaScript float only when it is whole.
 */
#include "bridge/operation_args.h"

#include <fmt/format.h>

#include <cmath>
#include <limits>

namespace tarnwick::bridge {

namespace {

// A record argument: an object decoded by the record's own reader.
template <class T, class Decode>
Status decodeObject(const Json& value, T& out, Decode decode) {
    // The object check comes first, so a non-object gets this short text rather than whatever the
    // record reader reports.
    if (!value.is_object()) return makeError("must be an object");
    auto decoded = decode(value);
    // The record reader's own error is kept as the cause under "is invalid".
    if (!decoded) return wrapError("is invalid", decoded.error());
    out = std::move(*decoded);
    return {};
}

}  // namespace

Status decodeArgument(const Json& value, std::string& out) {
    if (!value.is_string()) return makeError("must be a string");
    out = value.get<std::string>();
    return {};
}

Status decodeArgument(const Json& value, std::int64_t& out) {
    if (value.is_number_integer()) {
        // An unsigned value above INT64_MAX, such as 2^63, does not fit in int64_t and is refused
        // rather than converted.
        if (value.is_number_unsigned() && value.get<std::uint64_t>() > std::numeric_limits<std::int64_t>::max()) {
            return makeError("is out of range");
        }
        out = value.get<std::int64_t>();
        return {};
    }
    // JavaScript has one number type: 7.0 arrives as 7, but 7.5 is no count or id.
    if (value.is_number_float()) {
        double number = value.get<double>();
        // Only finite whole values below 2^53 in magnitude pass: 7.0 gives 7, while 7.5, NaN,
        // infinity and 2^53 are refused. At 2^53 and beyond, a double no longer holds every
        // integer.
        if (std::isfinite(number) && std::trunc(number) == number && std::fabs(number) < 9.007199254740992e15) {
            out = static_cast<std::int64_t>(number);
            return {};
        }
    }
    return makeError("must be a whole number");
}

Status decodeArgument(const Json& value, int& out) {
    std::int64_t wide = 0;
    if (auto decoded = decodeArgument(value, wide); !decoded) return decoded;
    // Checked after the 64-bit decode, so 3000000000 gets "is out of range" instead of being
    // narrowed.
    if (wide < std::numeric_limits<int>::min() || wide > std::numeric_limits<int>::max()) {
        return makeError("is out of range");
    }
    out = static_cast<int>(wide);
    return {};
}

Status decodeArgument(const Json& value, std::vector<PortSpec>& out) {
    if (!value.is_array()) return makeError("must be an array");
    // Each element is decoded as a PortSpec record, and a failure of the list is reported as "is
    // invalid" with its cause.
    auto decoded = decodeRecordList<PortSpec>(value);
    if (!decoded) return wrapError("is invalid", decoded.error());
    out = std::move(*decoded);
    return {};
}

Status decodeArgument(const Json& value, APIFindAvailablePortsRequest& out) {
    return decodeObject(value, out, [](const Json& v) { return decodeRecord<APIFindAvailablePortsRequest>(v); });
}

Status decodeArgument(const Json& value, UpdateSettings& out) {
    return decodeObject(value, out, [](const Json& v) { return decodeRecord<UpdateSettings>(v); });
}

Status decodeArgument(const Json& value, CustomForwardProfile& out) {
    return decodeObject(value, out, [](const Json& v) { return decodeRecord<CustomForwardProfile>(v); });
}

Status decodeArgument(const Json& value, CreatePaperServerRequest& out) {
    return decodeObject(value, out, [](const Json& v) { return decodeRecord<CreatePaperServerRequest>(v); });
}

Status decodeArgument(const Json& value, UpdateMinecraftServerSettingsRequest& out) {
    return decodeObject(value, out, [](const Json& v) { return decodeRecord<UpdateMinecraftServerSettingsRequest>(v); });
}

Status decodeArgument(const Json& value, QueryParams& out) {
    if (!value.is_object()) return makeError("must be an object");
    // The map is filled locally, so out stays untouched when some value is not a string; the error
    // names the offending key.
    QueryParams params;
    for (const auto& [key, item] : value.items()) {
        if (!item.is_string()) return errorf("is invalid: \"{}\" must be a string", key);
        params[key] = item.get<std::string>();
    }
    out = std::move(params);
    return {};
}

Status decodeArgument(const Json& value, QuickConnectOptions& out) {
    if (!value.is_object()) return makeError("must be an object");
    QuickConnectOptions options;
    // A missing or null field leaves that option at its default; only a wrong JSON type is an
    // error.
    if (auto proxy = value.find("proxyId"); proxy != value.end() && !proxy->is_null()) {
        if (!proxy->is_string()) return makeError("is invalid: \"proxyId\" must be a string");
        options.ProxyID = proxy->get<std::string>();
    }
    if (auto force = value.find("forceNewToken"); force != value.end() && !force->is_null()) {
        if (!force->is_boolean()) return makeError("is invalid: \"forceNewToken\" must be true or false");
        options.ForceNewToken = force->get<bool>();
    }
    out = std::move(options);
    return {};
}

Error OperationArgs::argumentError(std::size_t index, std::string_view problem) const {
    // An index past the parameter list is named "?" instead of read out of bounds. Positions count
    // from 1, so index 0 is printed as argument 1.
    std::string_view name = index < params_.size() ? params_[index].name : std::string_view("?");
    return errorf("{}: argument {} ({}) {}", op_, index + 1, name, problem);
}

}  // namespace tarnwick::bridge
