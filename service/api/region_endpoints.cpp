/*
 * Answers a liveness ping and the region this process was started with; the default locale is "en"
 * for the region "eu" and "ru" for every other region.
 */
#include "api/endpoints.h"

namespace tarnwickd {

void registerRegionEndpoints(Router& router, RegionAnswer answer) {
    router.add("GET", "/api/v1/ping", [](Request&) { return Response::json(200, Json{{"status", "ok"}}); });
    router.add("GET", "/api/v1/client-region", [answer](Request&) {
        return Response::json(200, Json{{"region", answer.region},
                                        {"countryCode", answer.countryCode},
                                        {"defaultLocale", answer.region == "eu" ? "en" : "ru"}});
    });
}

}  // namespace tarnwickd
