#pragma once
// An HttpClient that answers from a table of URLs and records what was asked.

#include "core/http_client.h"

#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace tarnwick::testing {

class FakeHttpClient final : public HttpClient {
public:
    void respond(const std::string& url, int status, std::string body = "{}") {
        std::lock_guard lock(mu_);
        answers_[url] = HttpResponse{status, {}, std::move(body)};
    }
    void fail(const std::string& url, std::string error) {
        std::lock_guard lock(mu_);
        errors_[url] = std::move(error);
    }

    Result<HttpResponse> send(const HttpRequest& request) override {
        std::lock_guard lock(mu_);
        requests_.push_back(request);
        if (auto it = answers_.find(request.url); it != answers_.end()) return it->second;
        if (auto it = errors_.find(request.url); it != errors_.end()) return makeError(it->second);
        return makeError("connection refused: " + request.url);
    }

    std::vector<std::string> requestedURLs() const {
        std::lock_guard lock(mu_);
        std::vector<std::string> urls;
        for (const auto& r : requests_) urls.push_back(r.url);
        return urls;
    }
    std::vector<HttpRequest> requests() const {
        std::lock_guard lock(mu_);
        return requests_;
    }

private:
    mutable std::mutex mu_;
    std::map<std::string, HttpResponse> answers_;
    std::map<std::string, std::string> errors_;
    std::vector<HttpRequest> requests_;
};

}  // namespace tarnwick::testing
