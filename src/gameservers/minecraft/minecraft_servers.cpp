/*
 * Builds the Minecraft server services over one shared set of options and wires them together with
 * raw pointers and lambdas onto one another. The order of construction follows those links: the
 * store comes first, then Java runtimes, the Paper and Modrinth clients, processes, creation and
 * plugins. Teardown releases the users of a service before the service, and recover() hands
 * straight on to the process manager.
 */
#include "gameservers/minecraft/minecraft_servers.h"

#include "core/build_settings.h"
#include "gameservers/minecraft/plugin_installer.h"

namespace tarnwick {

MinecraftVendorUrls minecraftVendorUrls(const EnvLookup& env) {
    // An empty or missing lookup, or a variable set to the empty string, keeps the build's
    // default, so a variable cannot blank a URL.
    auto pick = [&](const char* variable, const char* builtIn) {
        std::string value = env ? env(variable) : std::string();
        return value.empty() ? std::string(builtIn) : value;
    };
    return MinecraftVendorUrls{pick("TARNWICK_PAPER_API_URL", build::PaperApiURL),
                               pick("TARNWICK_ADOPTIUM_API_URL", build::AdoptiumApiURL),
                               pick("TARNWICK_MODRINTH_API_URL", build::ModrinthApiURL)};
}

std::string minecraftVendorUserAgent() {
    return std::string("Tarnwick/") + build::AppVersion + " (" + build::SupportEmail + ")";
}

// Everything below reads options_ and never the moved-from parameter.
MinecraftServers::MinecraftServers(MinecraftServersOptions options) : options_(std::move(options)) {
    MinecraftServerManagerOptions storeOptions;
    storeOptions.root = options_.root;
    storeOptions.defaultRoot = options_.defaultRoot;
    storeOptions.machine = options_.machine;
    storeOptions.openFolder = options_.openFolder;
    // The store is built first because the Java runtimes, processes, creation and plugins all keep
    // its raw pointer.
    store_ = std::make_unique<MinecraftServerManager>(storeOptions);

    const HttpHeaders agent = {{"User-Agent", minecraftVendorUserAgent()}};
    JavaRuntimeOptions javaOptions;
    javaOptions.http = options_.vendorHttp;
    javaOptions.adoptiumBaseUrl = options_.vendors.adoptium;
    javaOptions.headers = agent;
    // The lambda asks the store each time, so a later change of the servers folder reaches the
    // Java runtimes without rebuilding them.
    javaOptions.minecraftRoot = [store = store_.get()] { return store->Root(); };
    javaOptions.places = options_.javaPlaces;
    java_ = std::make_unique<JavaRuntimes>(javaOptions);

    paper_ = std::make_shared<PaperCatalogue>(options_.vendorHttp, options_.vendors.paper, agent);
    modrinth_ = std::make_shared<ModrinthClient>(options_.vendorHttp, options_.vendors.modrinth, agent);

    MinecraftProcessOptions processOptions;
    processOptions.store = store_.get();
    // This captures a raw pointer to java_. The pointer stays valid because java_ is declared
    // before processes_ and so is destroyed after it.
    processOptions.java = [java = java_.get()](int major, const DownloadProgressCallback& progress,
                                               std::stop_token stop) { return java->ensure(major, progress, stop); };
    processOptions.processes = options_.processes;
    processOptions.timing = options_.timing;
    processes_ = std::make_unique<MinecraftServerProcesses>(processOptions);

    MinecraftCreationOptions creationOptions;
    creationOptions.store = store_.get();
    creationOptions.processes = processes_.get();
    creationOptions.paper = paper_;
    creationOptions.processTable = options_.processes;
    creationOptions.readyTimeout = options_.readyTimeout;
    // The installer shares ownership of the same Modrinth client that the plugins service uses.
    creationOptions.plugins = std::make_shared<ModrinthPluginInstaller>(modrinth_);
    creation_ = std::make_unique<MinecraftServerCreation>(creationOptions);

    MinecraftPluginsOptions pluginOptions;
    pluginOptions.store = store_.get();
    pluginOptions.modrinth = modrinth_;
    // The plugins service sees only this lambda, not the process manager itself.
    pluginOptions.isRunning = [processes = processes_.get()](std::string_view id) { return processes->isRunning(id); };
    plugins_ = std::make_unique<MinecraftPlugins>(pluginOptions);
}

// The processes' threads end before the store they write to.
MinecraftServers::~MinecraftServers() {
    // Plugins and creation keep raw pointers into processes_, so both are released before it. What
    // is left then goes in reverse declaration order, with java_ and store_ last.
    plugins_.reset();
    creation_.reset();
    processes_.reset();
}

void MinecraftServers::recover() { processes_->recoverRunningServers(); }

}  // namespace tarnwick
