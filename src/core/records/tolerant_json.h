#pragma once
// The service's integers arrive as numbers, numeric strings or null; these read them the way its records need.

#include "core/json.h"

#include <cstdint>
#include <vector>

namespace tarnwick {

// A JSON integer as 64 signed bits; a larger one is refused, never wrapped.
Result<std::int64_t> decodeJsonInteger(const Json& value);
// IntOrString: null gives 0; a string (tried first): empty gives 0, else a base-10 integer with optional sign;
// else a JSON integer. Fractions are refused.
Result<std::int64_t> decodeIntOrString(const Json& value);
// IntSlice: a list of numeric strings or a list of integers.
Result<std::vector<std::int64_t>> decodeIntSlice(const Json& value);
// SupportID: a JSON integer (tried first), else a string as above.
Result<std::int64_t> decodeSupportID(const Json& value);

}  // namespace tarnwick
