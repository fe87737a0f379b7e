#pragma once
// Field forms the game servers' records share beyond what the record mapping offers.

#include "core/records/record_mapping.h"

#include <cstdint>
#include <optional>
#include <type_traits>

namespace tarnwick {

// A fraction left out of the written record when it is 0 (the mappers' `real` has no such choice). The typings
// see it as an optional number.
template <class Map>
void realOmittedWhenZero(Map& m, Key key, double& value) {
    if constexpr (std::is_same_v<Map, RecordWriter>) {
        if (value != 0) m.real(key, value);
    } else if constexpr (std::is_same_v<Map, RecordReader>) {
        m.real(key, value);
    } else {
        std::optional<std::int64_t> typedAsOptionalNumber;
        m.optionalNumber(key, typedAsOptionalNumber);
    }
}

}  // namespace tarnwick
