/*
 * A plain record of the region preference, the resolved region, the country and the API address,
 * mapped to JSON keys by mapRecord.
 */
#pragma once
// The payload of "app:region-changed" and the result of SetAppRegion.

#include "core/records/record_mapping.h"

#include <string>

namespace tarnwick {

struct RegionChange {
    std::string Preference;
    std::string Region;
    std::string CountryCode;
    std::string APIBaseURL;

    static constexpr std::string_view kRecordName = "RegionChange";
};
template <class Map>
void mapRecord(Map& m, RegionChange& r) {
    m.text("preference", r.Preference);
    m.text("region", r.Region);
    // The country code is left out when empty; the other three keys are always written.
    m.text("countryCode", r.CountryCode, Omit::WhenEmpty);
    m.text("apiBaseUrl", r.APIBaseURL);
}

}  // namespace tarnwick
