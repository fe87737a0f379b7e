#pragma once
// Builds an App over temporary folders, a fixed environment and a fixed system description.

#include "app/app.h"
#include "support/fake_endpoint_prober.h"
#include "support/fake_process_source.h"
#include "support/temp_dir.h"

#include <map>
#include <memory>
#include <string>

namespace tarnwick::testing {

class FixedSystemInfo final : public SystemInfo {
public:
    std::string language = "en_US";
    std::string osName() const override { return "linux"; }
    std::string arch() const override { return "amd64"; }
    std::string osVersion() const override { return "Test Linux 1 (kernel 6.1.0)"; }
    std::string userLanguage() const override { return language; }
};

struct AppFixture {
    explicit AppFixture(std::map<std::string, std::string, std::less<>> env = {},
                        HttpClientFactory httpClients = nullptr);

    std::unique_ptr<App> newApp();

    TempDir dir;
    std::shared_ptr<FixedSystemInfo> system = std::make_shared<FixedSystemInfo>();
    // App's games are detected in this table, never in the machine's.
    std::shared_ptr<FakeProcessSource> processes = std::make_shared<FakeProcessSource>();
    std::shared_ptr<FakeEndpointProber> prober = std::make_shared<FakeEndpointProber>();
    std::unique_ptr<RegionRuntime> region;
    AppEnvironment env;
    std::shared_ptr<Storage> storage;
};

}  // namespace tarnwick::testing
