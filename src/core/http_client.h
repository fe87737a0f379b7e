#pragma once
// The one seam for outgoing HTTP: service API calls, endpoint probes, region discovery and vendor downloads all go
// through an HttpClient, so logic is tested against a fake or the loopback counterpart.

#include "core/result.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarnwick {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

struct HttpResponse;

struct HttpRequest {
    std::string method = "GET";
    std::string url;
    HttpHeaders headers;
    std::string body;
    // A deadline for this request on top of the client's own time-out; zero means none.
    std::chrono::milliseconds timeout{0};
    // The body is cut after this many bytes; zero means no limit.
    std::size_t maxResponseBytes = 0;
    // Cancels the request while it runs.
    std::stop_token stop;
    // Follows up to five redirects. A redirect from https never leads to plain http.
    bool followRedirects = false;
    // Streaming: when `onBodyChunk` is set, the final response's status and headers go to `onResponseHead` (when
    // set) before any of its body, and the body goes to `onBodyChunk` piece by piece instead of into
    // HttpResponse::body, so a large download never sits in memory. An error from either ends the transfer and is
    // what `send` returns.
    std::function<Status(const HttpResponse& head)> onResponseHead;
    std::function<Status(std::string_view chunk)> onBodyChunk;
};

struct HttpResponse {
    int status = 0;
    HttpHeaders headers;
    std::string body;

    // The first header of that name, compared without regard to case; empty when absent.
    std::string header(std::string_view name) const;
};

class HttpClient {
public:
    virtual ~HttpClient() = default;
    // A transport failure is an error; any HTTP status, including 4xx and 5xx, is a response.
    virtual Result<HttpResponse> send(const HttpRequest& request) = 0;
    // Drops pooled connections, for example after the API endpoint changed.
    virtual void closeIdleConnections() {}
};

struct HttpClientOptions {
    // Whole-request time-out; zero means none.
    std::chrono::milliseconds timeout{0};
    // Extra CA certificates (PEM) trusted beside the system store.
    std::string extraCaFile;
};

using HttpClientFactory = std::function<std::shared_ptr<HttpClient>(const HttpClientOptions&)>;

}  // namespace tarnwick
