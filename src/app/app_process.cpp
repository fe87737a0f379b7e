/*
 * Builds one AppProcess from the process environment: region runtime, folders, system info, HTTP
 * clients with an optional extra CA file, vendor URLs, key store and storage. It then initialises
 * the runtime region and creates App.
 */
#include "app/app_process.h"

#include "core/build_settings.h"
#include "core/curl_http_client.h"
#include "core/log.h"

namespace tarnwick {

std::unique_ptr<AppProcess> startAppProcess() {
    auto process = std::make_unique<AppProcess>();
    EnvLookup env = processEnvironment();
    process->region = std::make_unique<RegionRuntime>(build::AppRegion, env);
    AppEnvironment& appEnv = process->environment;
    appEnv.region = process->region.get();
    appEnv.folders = resolveAppFolders(env);
    appEnv.system = std::make_shared<LinuxSystemInfo>(env);
    appEnv.httpClients = curlHttpClientFactory(env("TARNWICK_CA_FILE"));
    appEnv.extraCaFile = env("TARNWICK_CA_FILE");
    appEnv.vendors = minecraftVendorUrls(env);
    appEnv.environment = env;
    appEnv.keys = makeDefaultSecretKeyStore(appEnv.folders.config / "secret.key");
    process->storage = makeStorage(appEnv);

    // Region initialisation needs the storage and the HTTP clients, so it follows makeStorage, and
    // App is created after it so that App sees the config it settled on.
    initializeRuntimeRegion(*process->region, *process->storage, appEnv.httpClients, build::AppRegion);
    auto config = process->region->CurrentConfig();
    logf("[REGION] Active runtime region={} api={}", config->Region, config->APIBaseURL);

    process->app = App::NewApp(appEnv, process->storage);
    return process;
}

}  // namespace tarnwick
