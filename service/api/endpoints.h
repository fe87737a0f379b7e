#pragma once
// The API's endpoint families, each registered by a function of its own.

#include "http/router.h"

#include <string>

namespace tarnwickd {

struct RegionAnswer {
    std::string region = "eu";
    std::string countryCode = "DE";
};

// GET /api/v1/ping and GET /api/v1/client-region.
void registerRegionEndpoints(Router& router, RegionAnswer answer);

}  // namespace tarnwickd
