/*
 * Wires an AppEnvironment from the fixture's temporary folders, fakes and fixed system info, then
 * builds one storage from it. Every App made by newApp shares that storage.
 */
#include "support/app_fixture.h"

#include "core/curl_http_client.h"

namespace tarnwick::testing {

AppFixture::AppFixture(std::map<std::string, std::string, std::less<>> variables, HttpClientFactory httpClients) {
    region = std::make_unique<RegionRuntime>("ru", fixedEnvironment(std::move(variables)));
    // env.region points into region, which the fixture owns alongside env.
    env.region = region.get();
    env.folders = AppFolders{dir / "config" / "tarnwick", dir / "data" / "tarnwick", dir / "run"};
    env.system = system;
    // Without a factory, a curl client factory with an empty argument is used.
    env.httpClients = httpClients ? std::move(httpClients) : curlHttpClientFactory("");
    env.keys = makeKeyFileStore(env.folders.config / "secret.key");
    env.processes = processes;
    env.endpointProber = prober;
    storage = makeStorage(env);
}

std::unique_ptr<App> AppFixture::newApp() { return App::NewApp(env, storage); }

}  // namespace tarnwick::testing
