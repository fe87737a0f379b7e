#include "core/records/record_mapping.h"

namespace tarnwick {

RecordReader::RecordReader(const Json& object) : object_(object) {
    if (!object_.is_object()) error_ = errorf("expected object, got {}", object_.type_name());
}

const Json* RecordReader::find(std::string_view key) const {
    if (error_ || !object_.is_object()) return nullptr;
    auto it = object_.find(key);
    return it == object_.end() ? nullptr : &*it;
}

const Json* RecordReader::present(std::string_view key) const {
    const Json* value = find(key);
    return value && !value->is_null() ? value : nullptr;
}

void RecordReader::fail(std::string_view key, std::string_view what) {
    if (!error_) error_ = errorf("field \"{}\": {}", key, what);
}

void RecordReader::text(std::string_view key, std::string& out, Omit) {
    const Json* value = present(key);
    if (!value) return;
    if (!value->is_string()) return fail(key, "expected string");
    out = value->get<std::string>();
}

void RecordReader::flag(std::string_view key, bool& out, Omit) {
    const Json* value = present(key);
    if (!value) return;
    if (!value->is_boolean()) return fail(key, "expected boolean");
    out = value->get<bool>();
}

bool RecordReader::readInteger(std::string_view key, std::int64_t& out, bool stringsToo) {
    const Json* value = present(key);
    if (!value) return false;
    if (!stringsToo) {
        if (!value->is_number_integer()) {
            fail(key, fmt::format("json: cannot unmarshal {} into Go value of type int", value->type_name()));
            return false;
        }
        out = value->get<std::int64_t>();
        return true;
    }
    auto decoded = decodeIntOrString(*value);
    if (!decoded) {
        fail(key, decoded.errorText());
        return false;
    }
    out = *decoded;
    return true;
}

void RecordReader::optionalNumber(std::string_view key, std::optional<std::int64_t>& out) {
    std::int64_t value = 0;
    if (readInteger(key, value, false)) out = value;
}

void RecordReader::real(std::string_view key, double& out) {
    const Json* value = present(key);
    if (!value) return;
    if (!value->is_number()) return fail(key, "expected number");
    out = value->get<double>();
}

void RecordReader::raw(std::string_view key, std::optional<Json>& out) {
    if (const Json* value = present(key)) out = *value;
}

void RecordReader::intSlice(std::string_view key, std::vector<std::int64_t>& out, Omit) {
    const Json* value = present(key);
    if (!value) return;
    auto decoded = decodeIntSlice(*value);
    if (!decoded) return fail(key, decoded.errorText());
    out = std::move(*decoded);
}

void RecordReader::textList(std::string_view key, std::vector<std::string>& out) {
    const Json* value = present(key);
    if (!value) return;
    if (!value->is_array()) return fail(key, "expected array");
    std::vector<std::string> items;
    for (const auto& item : *value) {
        if (!item.is_string()) return fail(key, "expected strings");
        items.push_back(item.get<std::string>());
    }
    out = std::move(items);
}

void RecordReader::portLists(std::string_view key, std::optional<std::map<std::string, std::vector<int>>>& out) {
    const Json* value = present(key);
    if (!value) return;
    if (!value->is_object()) return fail(key, "expected object");
    std::map<std::string, std::vector<int>> lists;
    for (const auto& [protocol, ports] : value->items()) {
        if (!ports.is_array()) return fail(key, "expected lists of ports");
        for (const auto& port : ports) {
            if (!port.is_number_integer()) return fail(key, "expected lists of ports");
            lists[protocol].push_back(port.get<int>());
        }
    }
    out = std::move(lists);
}

void RecordWriter::text(std::string_view key, const std::string& value, Omit omit) {
    if (omit == Omit::Never || !value.empty()) out_[std::string(key)] = value;
}

void RecordWriter::flag(std::string_view key, bool value, Omit omit) {
    if (omit == Omit::Never || value) out_[std::string(key)] = value;
}

void RecordWriter::optionalNumber(std::string_view key, const std::optional<std::int64_t>& value) {
    if (value) out_[std::string(key)] = *value;
}

void RecordWriter::real(std::string_view key, double value) { out_[std::string(key)] = value; }

void RecordWriter::raw(std::string_view key, const std::optional<Json>& value) {
    if (value) out_[std::string(key)] = OrderedJson::parse(value->dump());
}

void RecordWriter::intSlice(std::string_view key, const std::vector<std::int64_t>& value, Omit omit) {
    if (omit == Omit::WhenEmpty && value.empty()) return;
    out_[std::string(key)] = value;
}

void RecordWriter::textList(std::string_view key, const std::vector<std::string>& value) {
    out_[std::string(key)] = value;
}

void RecordWriter::portLists(std::string_view key,
                             const std::optional<std::map<std::string, std::vector<int>>>& value) {
    if (!value) {
        out_[std::string(key)] = nullptr;
        return;
    }
    OrderedJson lists = OrderedJson::object();
    for (const auto& [protocol, ports] : *value) lists[protocol] = ports;
    out_[std::string(key)] = std::move(lists);
}

}  // namespace tarnwick
