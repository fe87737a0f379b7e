#include "api/auth_service.h"

#include "core/config/config.h"

namespace tarnwick {

AuthService::AuthService(std::string baseURL, std::shared_ptr<HttpClient> http)
    : baseURL_(trimTrailingSlash(baseURL)), http_(std::move(http)) {}

std::string AuthService::BaseURL() const {
    std::lock_guard lock(mu_);
    return baseURL_;
}

void AuthService::SetBaseURL(std::string_view baseURL) {
    {
        std::lock_guard lock(mu_);
        baseURL_ = trimTrailingSlash(baseURL);
    }
    http_->closeIdleConnections();
}

}  // namespace tarnwick
