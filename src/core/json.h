#pragma once
// JSON helpers over nlohmann-json. Records cross files, the bridge and the service API as JSON; files keep their
// keys in the order of the record (ordered_json) and records are read the tolerant way: unknown keys are ignored,
// missing or null keys leave the field as it was, and a value of the wrong type is an error.

#include "core/result.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarnwick {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

Result<Json> parseJson(std::string_view text);

// Two-space indented text, as every file of ours is written.
std::string dumpIndented(const OrderedJson& value);

// Reads the members of one JSON object into a record, remembering the first type error.
class JsonFields {
public:
    // A non-object value is itself the first error.
    explicit JsonFields(const Json& object);

    JsonFields& read(std::string_view key, std::string& out);
    JsonFields& read(std::string_view key, bool& out);
    JsonFields& read(std::string_view key, std::int64_t& out);
    JsonFields& read(std::string_view key, int& out);
    JsonFields& read(std::string_view key, std::optional<bool>& out);

    // The member itself, or null when missing.
    const Json& member(std::string_view key) const;

    Status status() const;

private:
    const Json* find(std::string_view key) const;
    void fail(std::string_view key, std::string_view expected);

    const Json& object_;
    std::optional<Error> error_;
};

// Integers of the service's records may arrive as numbers or numeric strings.
Result<std::int64_t> tolerantInteger(const Json& value);

}  // namespace tarnwick
