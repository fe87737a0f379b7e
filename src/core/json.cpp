#include "core/json.h"

#include <charconv>

namespace tarnwick {

namespace {
const Json& nullJson() {
    static const Json null;
    return null;
}

const char* typeName(const Json& value) { return value.type_name(); }
}  // namespace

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

JsonFields::JsonFields(const Json& object) : object_(object) {
    if (!object.is_object()) error_ = errorf("expected a JSON object, got {}", typeName(object));
}

const Json* JsonFields::find(std::string_view key) const {
    if (!object_.is_object()) return nullptr;
    auto it = object_.find(key);
    if (it == object_.end() || it->is_null()) return nullptr;
    return &*it;
}

const Json& JsonFields::member(std::string_view key) const {
    const Json* value = find(key);
    return value ? *value : nullJson();
}

void JsonFields::fail(std::string_view key, std::string_view expected) {
    if (error_) return;
    error_ = errorf("field \"{}\": expected {}, got {}", key, expected, typeName(*find(key)));
}

JsonFields& JsonFields::read(std::string_view key, std::string& out) {
    if (const Json* v = find(key)) {
        if (v->is_string()) out = v->get<std::string>();
        else fail(key, "string");
    }
    return *this;
}

JsonFields& JsonFields::read(std::string_view key, bool& out) {
    if (const Json* v = find(key)) {
        if (v->is_boolean()) out = v->get<bool>();
        else fail(key, "boolean");
    }
    return *this;
}

JsonFields& JsonFields::read(std::string_view key, std::optional<bool>& out) {
    if (const Json* v = find(key)) {
        if (v->is_boolean()) out = v->get<bool>();
        else fail(key, "boolean");
    }
    return *this;
}

JsonFields& JsonFields::read(std::string_view key, std::int64_t& out) {
    if (const Json* v = find(key)) {
        if (v->is_number_integer()) out = v->get<std::int64_t>();
        else fail(key, "integer");
    }
    return *this;
}

JsonFields& JsonFields::read(std::string_view key, int& out) {
    std::int64_t wide = out;
    read(key, wide);
    out = static_cast<int>(wide);
    return *this;
}

Status JsonFields::status() const {
    if (error_) return *error_;
    return {};
}

Result<std::int64_t> tolerantInteger(const Json& value) {
    if (value.is_null()) return std::int64_t{0};
    if (value.is_number_integer()) return value.get<std::int64_t>();
    if (value.is_number_float()) return static_cast<std::int64_t>(value.get<double>());
    if (value.is_string()) {
        const auto& s = value.get_ref<const std::string&>();
        if (s.empty()) return std::int64_t{0};
        std::int64_t parsed = 0;
        auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), parsed);
        if (ec == std::errc() && end == s.data() + s.size()) return parsed;
        return errorf("invalid integer string \"{}\"", s);
    }
    return errorf("expected an integer, got {}", value.type_name());
}

}  // namespace tarnwick
