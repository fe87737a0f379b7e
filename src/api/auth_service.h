#pragma once
// The service API client. It keeps the base URL that every call uses; the region switch and API failover move it.

#include "core/http_client.h"

#include <memory>
#include <mutex>
#include <string>

namespace tarnwick {

class AuthService {
public:
    AuthService(std::string baseURL, std::shared_ptr<HttpClient> http);

    std::string BaseURL() const;
    void SetBaseURL(std::string_view baseURL);
    HttpClient& http() { return *http_; }

private:
    mutable std::mutex mu_;
    std::string baseURL_;
    std::shared_ptr<HttpClient> http_;
};

}  // namespace tarnwick
