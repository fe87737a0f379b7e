#pragma once
// One raw request to a tarnwickd started for the test: the answer as it came, for tests of what the service
// accepts and refuses.

#include "core/http_client.h"
#include "core/json.h"
#include "support/tarnwickd.h"

#include <string>

namespace tarnwick::testing {

struct ApiAnswer {
    int status = 0;  // 0: the transport failed
    std::string body;
    HttpHeaders headers;

    // The "code" of the service's error body; empty when the body is not one.
    std::string code() const;
    std::string header(std::string_view name) const;
};

ApiAnswer apiCall(const Tarnwickd& service, const std::string& method, const std::string& path,
                  const std::string& body = "", HttpHeaders headers = {});
// POST with a JSON body and, when `accessToken` is not empty, the bearer header.
ApiAnswer postJson(const Tarnwickd& service, const std::string& path, const std::string& body,
                   const std::string& accessToken = "");
// The demo user's access token (the service runs with a demo account).
std::string demoAccessToken(const Tarnwickd& service);

}  // namespace tarnwick::testing
