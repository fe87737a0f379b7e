/*
 * RecordReader copies fields out of a JSON object into a record and RecordWriter builds an ordered
 * JSON object from one, each driven by the record's mapRecord calling one method per field. The
 * reader keeps only its first error: once error_ is set, find returns null, so each later field is
 * skipped and left as it was. Writer methods decide per field whether to write the value, leave
 * the key out or write null.
 */
#include "core/records/record_mapping.h"

namespace tarnwick {

// object_ is held by reference, so the Json passed in must outlive the reader.
RecordReader::RecordReader(const Json& object) : object_(object) {
    if (!object_.is_object()) error_ = errorf("expected a JSON object, got {}", object_.type_name());
}

const Json* RecordReader::find(Key key) const {
    if (error_ || !object_.is_object()) return nullptr;
    auto it = object_.find(key.name);
    // The alternative key is tried only when the primary is missing or null; with {"maxPorts":
    // null, "max_ports": 5} the result is 5, while {"maxPorts": null} alone returns that null,
    // which present then treats as absent.
    if (!key.alternative.empty() && (it == object_.end() || it->is_null())) {
        auto other = object_.find(key.alternative);
        if (other != object_.end()) return &*other;
    }
    return it == object_.end() ? nullptr : &*it;
}

const Json* RecordReader::present(Key key) const {
    const Json* value = find(key);
    return value && !value->is_null() ? value : nullptr;
}

// Later failures change nothing, so status names the first bad field.
void RecordReader::fail(Key key, std::string_view what) {
    if (!error_) error_ = errorf("field \"{}\": {}", key.name, what);
}

void RecordReader::fail(Key key, std::string_view what, const Json& value) {
    fail(key, fmt::format("{}, got {}", what, value.type_name()));
}

void RecordReader::text(Key key, std::string& out, Omit) {
    const Json* value = present(key);
    if (!value) return;
    if (!value->is_string()) return fail(key, "expected string", *value);
    out = value->get<std::string>();
}

void RecordReader::flag(Key key, bool& out, Omit) {
    const Json* value = present(key);
    if (!value) return;
    if (!value->is_boolean()) return fail(key, "expected boolean", *value);
    out = value->get<bool>();
}

// Returns false both when the field is absent (no error) and when decoding failed (error set), so
// callers assign only on true and otherwise leave their member untouched.
bool RecordReader::readInteger(Key key, std::int64_t& out, bool stringsToo) {
    const Json* value = present(key);
    if (!value) return false;
    if (!stringsToo) {
        auto decoded = decodeJsonInteger(*value);
        if (!decoded) {
            fail(key, decoded.errorText());
            return false;
        }
        out = *decoded;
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

// max is unsigned so that the upper bound of a 64-bit unsigned field prints in full.
void RecordReader::failOutOfRange(Key key, std::int64_t value, std::int64_t min, std::uint64_t max) {
    fail(key, fmt::format("{} is out of range ({}..{})", value, min, max));
}

void RecordReader::optionalNumber(Key key, std::optional<std::int64_t>& out) {
    std::int64_t value = 0;
    if (readInteger(key, value, false)) out = value;
}

void RecordReader::real(Key key, double& out) {
    const Json* value = present(key);
    if (!value) return;
    if (!value->is_number()) return fail(key, "expected number", *value);
    out = value->get<double>();
}

void RecordReader::raw(Key key, std::optional<Json>& out) {
    if (const Json* value = present(key)) out = *value;
}

void RecordReader::intSlice(Key key, std::vector<std::int64_t>& out, Omit) {
    const Json* value = present(key);
    if (!value) return;
    auto decoded = decodeIntSlice(*value);
    if (!decoded) return fail(key, decoded.errorText());
    out = std::move(*decoded);
}

void RecordReader::textList(Key key, std::vector<std::string>& out) {
    const Json* value = present(key);
    if (!value) return;
    if (!value->is_array()) return fail(key, "expected array", *value);
    // Items are gathered in a local and assigned only when all are strings, so a bad item leaves
    // out with its earlier value.
    std::vector<std::string> items;
    for (const auto& item : *value) {
        if (!item.is_string()) return fail(key, "expected strings");
        items.push_back(item.get<std::string>());
    }
    out = std::move(items);
}

void RecordReader::portLists(Key key, std::optional<std::map<std::string, std::vector<int>>>& out) {
    const Json* value = present(key);
    if (!value) return;
    if (!value->is_object()) return fail(key, "expected object", *value);
    std::map<std::string, std::vector<int>> lists;
    for (const auto& [protocol, ports] : value->items()) {
        if (!ports.is_array()) return fail(key, "expected lists of ports");
        for (const auto& port : ports) {
            auto number = decodeJsonInteger(port);
            if (!number) return fail(key, "expected lists of ports");
            // A port outside int's range sets the error and returns before out is assigned; a
            // protocol with an empty array never touches lists, so {"tcp": []} yields an empty
            // map.
            if (!fits<int>(key, *number)) return;
            lists[protocol].push_back(static_cast<int>(*number));
        }
    }
    out = std::move(lists);
}

void RecordReader::textMap(Key key, std::map<std::string, std::string>& out) {
    const Json* value = present(key);
    if (!value) return;
    if (!value->is_object()) return fail(key, "expected object", *value);
    std::map<std::string, std::string> entries;
    for (const auto& [name, item] : value->items()) {
        if (!item.is_string()) return fail(key, "expected strings");
        entries[name] = item.get<std::string>();
    }
    out = std::move(entries);
}

// Missing and null both leave out unchanged, whatever absent says; that argument only matters when
// writing.
void RecordReader::optionalFlag(Key key, std::optional<bool>& out, Absent) {
    const Json* value = present(key);
    if (!value) return;
    if (!value->is_boolean()) return fail(key, "expected boolean", *value);
    out = value->get<bool>();
}

void RecordWriter::text(Key key, const std::string& value, Omit omit) {
    // An empty string is left out only under Omit::WhenEmpty.
    if (omit == Omit::Never || !value.empty()) out_[std::string(key.name)] = value;
}

void RecordWriter::flag(Key key, bool value, Omit omit) {
    if (omit == Omit::Never || value) out_[std::string(key.name)] = value;
}

void RecordWriter::optionalNumber(Key key, const std::optional<std::int64_t>& value) {
    if (value) out_[std::string(key.name)] = *value;
}

void RecordWriter::real(Key key, double value) { out_[std::string(key.name)] = value; }

void RecordWriter::raw(Key key, const std::optional<Json>& value) {
    // The Json value is carried into the ordered output through its text form.
    if (value) out_[std::string(key.name)] = OrderedJson::parse(value->dump());
}

void RecordWriter::intSlice(Key key, const std::vector<std::int64_t>& value, Omit omit) {
    if (omit == Omit::WhenEmpty && value.empty()) return;
    out_[std::string(key.name)] = value;
}

void RecordWriter::textList(Key key, const std::vector<std::string>& value) {
    out_[std::string(key.name)] = value;
}

// Unlike the other optional fields, an absent port list is always written as null, never left out.
void RecordWriter::portLists(Key key,
                             const std::optional<std::map<std::string, std::vector<int>>>& value) {
    if (!value) {
        out_[std::string(key.name)] = nullptr;
        return;
    }
    OrderedJson lists = OrderedJson::object();
    // std::map iterates in key order, so protocols are written sorted by name rather than in the
    // order they were read.
    for (const auto& [protocol, ports] : *value) lists[protocol] = ports;
    out_[std::string(key.name)] = std::move(lists);
}

}  // namespace tarnwick

namespace tarnwick {

void RecordWriter::textMap(Key key, const std::map<std::string, std::string>& value) {
    OrderedJson entries = OrderedJson::object();
    for (const auto& [name, item] : value) entries[name] = item;
    out_[std::string(key.name)] = std::move(entries);
}

// With Absent::Omitted an empty optional writes no key at all.
void RecordWriter::optionalFlag(Key key, const std::optional<bool>& value, Absent absent) {
    if (value) {
        out_[std::string(key.name)] = *value;
    } else if (absent == Absent::Null) {
        out_[std::string(key.name)] = nullptr;
    }
}

}  // namespace tarnwick
