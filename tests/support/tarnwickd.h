#pragma once
// A tarnwickd started for one test on loopback with its own data folder, its fault surface on.

#include "core/http_client.h"
#include "core/json.h"
#include "support/process.h"
#include "support/temp_dir.h"

#include <memory>
#include <string>
#include <vector>

namespace tarnwick::testing {

struct TarnwickdOptions {
    int listeners = 2;  // API endpoints (primary, backup, ...)
    bool demo = false;
    std::string region = "eu";
    std::string country = "DE";
};

class Tarnwickd {
public:
    explicit Tarnwickd(TarnwickdOptions options = {});

    const Json& ready() const { return ready_; }
    std::string api(std::size_t listener = 0) const { return ready_["apiUrls"].at(listener).get<std::string>(); }
    std::string caFile() const { return ready_["caFile"].get<std::string>(); }

    // A client that trusts the counterpart's CA.
    std::shared_ptr<HttpClient> client() const;
    HttpClientFactory clientFactory() const;

    // Fault surface: {"path", "listener", "status", "delayMs", "malformed", "times"}.
    void inject(const Json& rule);
    void clearFaults();
    // The paths requested so far (control calls excluded).
    std::vector<std::string> requestedPaths();

private:
    Json control(const std::string& method, const std::string& path, const Json& body = nullptr);

    TempDir dataDir_;
    std::unique_ptr<ChildProcess> process_;
    Json ready_;
};

}  // namespace tarnwick::testing
