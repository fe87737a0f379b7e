/*
 * Reads typed fields from a JSON object: either a request body it owns or a nested object it only
 * points to. Every reader looks the key up through find(), returns the fallback when the field is
 * absent or null, and otherwise throws ClientError naming the field on a wrong type, range or
 * length. For nested objects, what_ prefixes that name.
 */
#include "api/json_fields.h"

namespace tarnwickd {

namespace {
// value() returns this for absent keys, so its reference stays valid after the call.
const Json kNull;
}  // namespace

JsonFields JsonFields::body(const Request& request) {
    auto parsed = request.jsonBody();
    if (!parsed || !parsed->is_object()) throw ClientError(400, "INVALID_REQUEST", "a JSON object body is required");
    // The Owned tag selects the private constructor that keeps the parsed body inside the object.
    return JsonFields(Owned{}, std::move(*parsed));
}

// owned_ is declared before object_, so it is filled before object_ takes its address; the
// self-pointer is why copying and moving are deleted.
JsonFields::JsonFields(Owned, Json owned) : owned_(std::move(owned)), object_(&owned_) {}

JsonFields::JsonFields(const Json& object, std::string what) : object_(&object), what_(std::move(what)) {
    if (!object.is_object()) throw ClientError(400, "INVALID_REQUEST", what_ + " must be an object");
}

const Json* JsonFields::find(std::string_view key) const {
    auto it = object_->find(key);
    // A null field counts as absent, so readers fall back to their defaults.
    if (it == object_->end() || it->is_null()) return nullptr;
    return &*it;
}

void JsonFields::wrongType(std::string_view key, std::string_view expected) const {
    // For a nested object the name is dotted, such as "ports[0].protocol".
    std::string name = what_.empty() ? std::string(key) : what_ + "." + std::string(key);
    throw ClientError(400, "INVALID_REQUEST", name + " must be " + std::string(expected));
}

bool JsonFields::has(std::string_view key) const { return find(key) != nullptr; }

std::string JsonFields::text(std::string_view key, std::string fallback, std::size_t maxBytes) const {
    const Json* field = find(key);
    if (!field) return fallback;
    if (!field->is_string()) wrongType(key, "a string");
    const auto& text = field->get_ref<const std::string&>();
    // The limit counts bytes, so a multi-byte UTF-8 text reaches it in fewer characters.
    if (text.size() > maxBytes) {
        std::string name = what_.empty() ? std::string(key) : what_ + "." + std::string(key);
        throw ClientError(400, "FIELD_TOO_LONG", name + " must be at most " + std::to_string(maxBytes) + " bytes");
    }
    return text;
}

bool JsonFields::flag(std::string_view key, bool fallback) const {
    const Json* field = find(key);
    if (!field) return fallback;
    if (!field->is_boolean()) wrongType(key, "true or false");
    return field->get<bool>();
}

std::optional<std::int64_t> JsonFields::integer(std::string_view key, std::int64_t min, std::int64_t max) const {
    const Json* field = find(key);
    if (!field) return std::nullopt;
    std::string range = "an integer from " + std::to_string(min) + " to " + std::to_string(max);
    // Unsigned values are compared in uint64 before the cast: 2^63 with max INT64_MAX is refused
    // instead of wrapping negative, and once value <= max the cast is exact. Floats and strings
    // fail the integer test below.
    if (field->is_number_unsigned()) {
        auto value = field->get<std::uint64_t>();
        if (value > static_cast<std::uint64_t>(max) || static_cast<std::int64_t>(value) < min) wrongType(key, range);
        return static_cast<std::int64_t>(value);
    }
    if (!field->is_number_integer()) wrongType(key, range);
    auto value = field->get<std::int64_t>();
    if (value < min || value > max) wrongType(key, range);
    return value;
}

const Json& JsonFields::value(std::string_view key) const {
    const Json* field = find(key);
    return field ? *field : kNull;
}

}  // namespace tarnwickd
