#pragma once
// JSON helpers over nlohmann-json. Records cross files, the bridge and the service API as JSON; files keep their
// keys in the order of the record (ordered_json). Records are described once and mapped both ways by
// core/records/record_mapping.h.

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

}  // namespace tarnwick
