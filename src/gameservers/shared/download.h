#pragma once
// The one download routine of the game servers (server programs, runtimes, plugins): streamed to a ".part" file
// beside the target through a fixed buffer, hashed while it arrives, checked against the catalogue's digest, and
// renamed into place only when complete and correct. Progress is reported at most every 200 ms. Catalogue answers
// (small JSON documents) come through `getJSON`.

#include "core/http_client.h"
#include "core/result.h"

#include <nlohmann/json_fwd.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <stop_token>
#include <string>

namespace tarnwick {

struct DownloadProgress {
    std::int64_t downloadedBytes = 0;
    std::int64_t totalBytes = 0;      // 0 when the server did not announce a length
    std::int64_t bytesPerSecond = 0;  // 0 before any time has passed
    std::int64_t secondsLeft = 0;     // 0 when unknown
    double fraction = 0;              // 0..1; 0 when the total is unknown
};
using DownloadProgressCallback = std::function<void(const DownloadProgress&)>;

// The figures after `downloaded` of `announced` bytes (0: unknown) in `elapsed`.
DownloadProgress downloadProgressSnapshot(std::int64_t downloaded, std::int64_t announced,
                                          std::chrono::nanoseconds elapsed);

struct DownloadRequest {
    std::string url;
    std::filesystem::path target;
    std::string expectedChecksum;     // hex, any case; empty: none is checked
    std::string algorithm = "sha256";  // "sha256" or "sha512"
    HttpHeaders headers;               // User-Agent and the like
    bool followRedirects = false;
    std::stop_token stop;
    DownloadProgressCallback progress;  // may be empty
};

// Errors: "download failed with status %d", "checksum mismatch", or the transfer's or the file's own error. On any
// failure the ".part" file is gone and the target untouched.
Status downloadFile(HttpClient& http, const DownloadRequest& request);

// GET with Accept: application/json; a status other than 200 is "request failed with status %d"; at most the first
// 16 MiB are decoded ("decode response: %w").
Result<nlohmann::json> getJSON(HttpClient& http, const std::string& url, const HttpHeaders& headers,
                               std::stop_token stop = {});

}  // namespace tarnwick
