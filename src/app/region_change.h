#pragma once
// The payload of "app:region-changed" and the result of SetAppRegion.

#include "core/json.h"

#include <string>

namespace tarnwick {

struct RegionChange {
    std::string Preference;
    std::string Region;
    std::string CountryCode;
    std::string APIBaseURL;
};

inline OrderedJson toJson(const RegionChange& change) {
    OrderedJson out;
    out["preference"] = change.Preference;
    out["region"] = change.Region;
    if (!change.CountryCode.empty()) out["countryCode"] = change.CountryCode;
    out["apiBaseUrl"] = change.APIBaseURL;
    return out;
}

}  // namespace tarnwick
