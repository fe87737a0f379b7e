#pragma once
// HttpClient on libcurl with TLS verification always on: the system store plus an optional extra CA bundle.

#include "core/http_client.h"

namespace tarnwick {

std::shared_ptr<HttpClient> makeCurlHttpClient(const HttpClientOptions& options);

// The factory the application uses: every client it makes trusts the extra CA file of `extraCaFile` when not empty.
HttpClientFactory curlHttpClientFactory(std::string extraCaFile);

}  // namespace tarnwick
