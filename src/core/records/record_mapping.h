#pragma once
// One description per record serves both directions. A record names its fields once in a function
//
//     template <class Map> void mapRecord(Map& m, APIUserLimits& r) { m.integer("maxPorts", r.MaxPorts); ... }
//
// and `decodeRecord<T>` runs it with a reader (the service's tolerant rules: unknown keys ignored, missing or null
// keys leave the field as it is, a value of the wrong type is an error) while `encodeRecord` runs it with a writer
// (keys in the order named, "omitted when empty" fields left out). A third mapper (record_typescript.h) prints the
// record as a TypeScript interface named by the record's `kRecordName`, so the interface's typings follow the
// description too.
//
// Secrets (token values) are named with `secret`: they are written to files and to the service, but
// `encodeForPage` leaves them out and the TypeScript form never has them, because no token reaches the page.

#include "core/records/tolerant_json.h"
#include "core/json.h"

#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarnwick {

// Whether a field is left out of the written record when it holds its empty value (0, "", false, an empty list,
// an absent optional).
enum class Omit { Never, WhenEmpty };
// What an absent optional record is written as.
enum class Absent { Omitted, Null };

// A member's key, and the key read in its place when it is missing or null (the service spells some members in
// snake case as well). Records are written and typed with the first.
struct Key {
    Key(const char* key) : name(key) {}
    Key(std::string_view key) : name(key) {}
    Key(std::string_view key, std::string_view alternative) : name(key), alternative(alternative) {}
    std::string_view name;
    std::string_view alternative;
};

class RecordReader {
public:
    explicit RecordReader(const Json& object);

    void text(Key key, std::string& out, Omit = Omit::Never);
    void flag(Key key, bool& out, Omit = Omit::Never);
    // IntOrString: a number or a numeric string. A value outside the field's type is an error, never cut to fit
    // (4294967377 read into an int would otherwise become port 81).
    template <class Int>
    void integer(Key key, Int& out, Omit = Omit::Never) {
        std::int64_t value = 0;
        if (readInteger(key, value, true) && fits<Int>(key, value)) out = static_cast<Int>(value);
    }
    // A JSON number only; a numeric string is an error.
    template <class Int>
    void number(Key key, Int& out, Omit = Omit::Never) {
        std::int64_t value = 0;
        if (readInteger(key, value, false) && fits<Int>(key, value)) out = static_cast<Int>(value);
    }
    void optionalNumber(Key key, std::optional<std::int64_t>& out);
    void real(Key key, double& out);
    // Any JSON, passed through unchanged.
    void raw(Key key, std::optional<Json>& out);
    void intSlice(Key key, std::vector<std::int64_t>& out, Omit = Omit::Never);
    void textList(Key key, std::vector<std::string>& out);
    void portLists(Key key, std::optional<std::map<std::string, std::vector<int>>>& out);
    void textMap(Key key, std::map<std::string, std::string>& out);
    void optionalFlag(Key key, std::optional<bool>& out, Absent = Absent::Omitted);
    void secret(Key key, std::string& out, Omit omit = Omit::Never) { text(key, out, omit); }

    template <class T>
    void record(Key key, T& out) {
        if (const Json* value = present(key)) nested(key, *value, out);
    }
    template <class T>
    void optionalRecord(Key key, std::optional<T>& out, Absent = Absent::Omitted) {
        const Json* value = find(key);
        if (!value) return;
        if (value->is_null()) {
            out.reset();
            return;
        }
        T inner;
        if (nested(key, *value, inner)) out = std::move(inner);
    }
    template <class T>
    void list(Key key, std::vector<T>& out, Omit = Omit::Never) {
        const Json* value = present(key);
        if (!value) return;
        if (!value->is_array()) return fail(key, "expected array", *value);
        std::vector<T> items(value->size());
        for (std::size_t i = 0; i < value->size(); ++i) {
            if (!nested(key, (*value)[i], items[i])) return;
        }
        out = std::move(items);
    }

    Status status() const { return error_ ? Status(*error_) : Status(); }

private:
    template <class T>
    bool nested(Key key, const Json& value, T& out) {
        if (error_) return false;
        RecordReader inner(value);
        mapRecord(inner, out);
        if (inner.error_) {
            error_ = wrapError(fmt::format("field \"{}\"", key.name), *inner.error_);
            return false;
        }
        return true;
    }
    bool readInteger(Key key, std::int64_t& out, bool stringsToo);
    template <class Int>
    bool fits(Key key, std::int64_t value) {
        if (std::in_range<Int>(value)) return true;
        failOutOfRange(key, value, std::numeric_limits<Int>::min(), std::numeric_limits<Int>::max());
        return false;
    }
    void failOutOfRange(Key key, std::int64_t value, std::int64_t min, std::uint64_t max);
    const Json* find(Key key) const;
    // The member when present and not null, and no error has been seen yet.
    const Json* present(Key key) const;
    void fail(Key key, std::string_view what);
    // "expected <what>, got <the value's type>"
    void fail(Key key, std::string_view what, const Json& value);

    const Json& object_;
    std::optional<Error> error_;
};

class RecordWriter {
public:
    enum class Secrets { Written, Left };
    explicit RecordWriter(Secrets secrets = Secrets::Written) : secrets_(secrets) {}

    void text(Key key, const std::string& value, Omit omit = Omit::Never);
    void flag(Key key, bool value, Omit omit = Omit::Never);
    template <class Int>
    void integer(Key key, const Int& value, Omit omit = Omit::Never) {
        if (omit == Omit::Never || value != 0) out_[std::string(key.name)] = static_cast<std::int64_t>(value);
    }
    template <class Int>
    void number(Key key, const Int& value, Omit omit = Omit::Never) {
        integer(key, value, omit);
    }
    void optionalNumber(Key key, const std::optional<std::int64_t>& value);
    void real(Key key, double value);
    void raw(Key key, const std::optional<Json>& value);
    void intSlice(Key key, const std::vector<std::int64_t>& value, Omit omit = Omit::Never);
    void textList(Key key, const std::vector<std::string>& value);
    void portLists(Key key, const std::optional<std::map<std::string, std::vector<int>>>& value);
    void textMap(Key key, const std::map<std::string, std::string>& value);
    void optionalFlag(Key key, const std::optional<bool>& value, Absent absent = Absent::Omitted);
    void secret(Key key, const std::string& value, Omit omit = Omit::Never) {
        if (secrets_ == Secrets::Written) text(key, value, omit);
    }

    template <class T>
    void record(Key key, const T& value) {
        out_[std::string(key.name)] = encode(value);
    }
    template <class T>
    void optionalRecord(Key key, const std::optional<T>& value, Absent absent = Absent::Omitted) {
        if (value) {
            out_[std::string(key.name)] = encode(*value);
        } else if (absent == Absent::Null) {
            out_[std::string(key.name)] = nullptr;
        }
    }
    template <class T>
    void list(Key key, const std::vector<T>& value, Omit omit = Omit::Never) {
        if (omit == Omit::WhenEmpty && value.empty()) return;
        OrderedJson items = OrderedJson::array();
        for (const auto& item : value) items.push_back(encode(item));
        out_[std::string(key.name)] = std::move(items);
    }

    OrderedJson take() { return std::move(out_); }

    template <class T>
    OrderedJson encode(const T& value) const {
        RecordWriter writer(secrets_);
        // The writer only reads the record; the mapping functions are shared with the reader and take it mutable.
        mapRecord(writer, const_cast<T&>(value));
        return writer.take();
    }

private:
    Secrets secrets_;
    OrderedJson out_ = OrderedJson::object();
};

template <class T>
Result<T> decodeRecord(const Json& value) {
    T out{};
    if (value.is_null()) return out;
    RecordReader reader(value);
    mapRecord(reader, out);
    if (auto status = reader.status(); !status) return status.error();
    return out;
}

template <class T>
Result<std::vector<T>> decodeRecordList(const Json& value) {
    std::vector<T> out;
    if (value.is_null()) return out;
    if (!value.is_array()) return errorf("expected array, got {}", value.type_name());
    for (const auto& item : value) {
        auto decoded = decodeRecord<T>(item);
        if (!decoded) return decoded.error();
        out.push_back(std::move(*decoded));
    }
    return out;
}

template <class T>
OrderedJson encodeRecord(const T& value) {
    return RecordWriter().encode(value);
}

// The record without its secrets: what the page may receive.
template <class T>
OrderedJson encodeForPage(const T& value) {
    return RecordWriter(RecordWriter::Secrets::Left).encode(value);
}

template <class T>
OrderedJson encodeRecordList(const std::vector<T>& values) {
    OrderedJson out = OrderedJson::array();
    for (const auto& value : values) out.push_back(encodeRecord(value));
    return out;
}

}  // namespace tarnwick
