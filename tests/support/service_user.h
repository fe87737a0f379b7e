#pragma once
// One account of a tarnwickd started by the test, calling the service's API as that user would: registered at
// construction, every call with its bearer token. Each object keeps its own HTTP client, so several users (or
// several threads, each with its own object) can call at the same time.

#include "core/http_client.h"
#include "core/json.h"
#include "support/tarnwickd.h"

#include <memory>
#include <string>

namespace tarnwick::testing {

struct UserAnswer {
    int status = 0;  // 0 when no answer came
    Json body;       // null when the body is not JSON
};

class ServiceUser {
public:
    // Registers the account (or signs in when it exists already).
    ServiceUser(const Tarnwickd& service, const std::string& email, const std::string& password = "secret123");
    // Another session of the same account, with a client of its own.
    ServiceUser(const ServiceUser& other);

    UserAnswer call(const std::string& method, const std::string& path, const Json& body = nullptr) const;
    const std::string& email() const { return email_; }

    // A token on the relay for ports of these protocols (any free port), lasting `duration` ("1h", "3s", ...).
    UserAnswer createToken(const std::vector<std::string>& protocols, const std::string& duration = "1h",
                          const std::string& relay = "relay-1") const;

private:
    std::string api_;
    std::string caFile_;
    std::string email_;
    std::string accessToken_;
    std::shared_ptr<HttpClient> client_;
};

}  // namespace tarnwick::testing
