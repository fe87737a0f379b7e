#pragma once
// The one current region configuration. It is replaced as a whole by an atomic store and never changed in place,
// so readers holding an older record keep a consistent one and read without locks.

#include "core/config/config.h"
#include "core/http_client.h"

#include <atomic>
#include <memory>

namespace tarnwick {

class Storage;

class RegionRuntime {
public:
    // Publishes the build region's configuration, with the environment's overrides and no probing.
    RegionRuntime(std::string_view buildRegion, EnvLookup env);

    std::shared_ptr<const Config> CurrentConfig() const { return current_.load(); }
    void Publish(Config config) { current_.store(std::make_shared<const Config>(std::move(config))); }
    const EnvLookup& env() const { return env_; }

private:
    EnvLookup env_;
    std::atomic<std::shared_ptr<const Config>> current_;
};

// Chooses the region at start: the saved preference, else the service's answer, else the build's region; then a
// reachable API endpoint of it. Runs once, before the application object exists.
void initializeRuntimeRegion(RegionRuntime& runtime, Storage& storage, const HttpClientFactory& httpClients,
                             std::string_view buildRegion);

}  // namespace tarnwick
