/*
 * Builds the application: makeStorage and appWindowOptions give the storage and window settings,
 * NewApp creates the services in an order where each finds the ones it takes already built,
 * wireConnection assembles the connection's parts, and the shell hooks run start-up, the close
 * decision and shut-down. The shell pointer is stored by the start hook and cleared by the
 * shut-down hook; every window call loads it and does nothing while it is null. quit sets
 * shouldQuit_ under mu_ before asking the shell to quit, which is what makes beforeClose let the
 * window close instead of hiding it.
 */
#include "app/app.h"

#include "api/oauth_callback_server.h"
#include "api/signed_in_calls.h"
#include "app/app_game_source.h"
#include "app/app_relay_link.h"
#include "app/minecraft_forwarding.h"
#include "connection/connection_service.h"
#include "connection/forwarding.h"
#include "connection/latency_monitor.h"
#include "connection/port_probe.h"
#include "connection/quickconnect.h"
#include "connection/reconnect_series.h"
#include "connection/reestablish.h"
#include "connection/signed_in_connection_api.h"
#include "core/build_settings.h"
#include "core/i18n/system_locale.h"
#include "core/log.h"
#include "gamedetect/custom_profile_store.h"
#include "gamedetect/game_monitor.h"
#include "gamedetect/game_service.h"
#include "gameservers/minecraft/minecraft_servers.h"
#include "tunnel/proxy_service.h"

#include <chrono>

namespace tarnwick {

namespace {
// Request time-out for the API's HTTP clients, handed to AuthService in NewApp.
constexpr std::chrono::seconds kApiRequestTimeout{30};
}

// The locale rules hold the raw region pointer and the shared system info, so the region must
// outlive the storage; both rules read the current configuration on each call and follow a region
// switch.
std::shared_ptr<Storage> makeStorage(const AppEnvironment& env) {
    RegionRuntime* region = env.region;
    auto system = env.system;
    LocaleRules locale{
        [region](std::string_view value) { return region->CurrentConfig()->NormalizeLocale(value); },
        [region, system] { return defaultAppLocale(*region->CurrentConfig(), system->userLanguage()); },
    };
    return std::make_shared<Storage>(StorageOptions{env.folders.config, std::make_shared<TokenProtector>(env.keys),
                                                    std::move(locale), build::AppDistribution});
}

WindowOptions appWindowOptions() {
    WindowOptions options;
    options.title = "Tarnwick - Port Forwarding for Gamers";
    options.width = 1024;
    options.height = 768;
    options.background = {10, 10, 15, 1};
    options.darkTheme = true;
    return options;
}

// tray_ reads env_.tray, which is valid because env_ is declared before tray_ and so is already
// moved in.
App::App(AppEnvironment env, std::shared_ptr<Storage> storage)
    : env_(std::move(env)), tray_(env_.tray), storage_(std::move(storage)) {}

App::~App() {
    // The servers' threads outlive the forwarding (they end with the servers' subsystem, after it).
    if (minecraftEvents_) minecraftEvents_->setForwarding(nullptr);
}

std::unique_ptr<App> App::NewApp(AppEnvironment env, std::shared_ptr<Storage> storage) {
    std::unique_ptr<App> app(new App(std::move(env), std::move(storage)));
    auto config = app->env_.region->CurrentConfig();
    // AuthService takes the base URL at creation; a later region change does not alter this value.
    app->auth_ = std::make_unique<AuthService>(config->APIBaseURL,
                                               app->env_.httpClients(HttpClientOptions{kApiRequestTimeout, {}}));
    // The probe and the draw are filled in here, before wireConnection hands them to the latency
    // monitor and quick connect.
    if (!app->env_.relayProbe) app->env_.relayProbe = measureQuickConnectTCPRTT;
    if (!app->env_.relayRandom) app->env_.relayRandom = timeSeededRandom();
    app->io_ = std::make_unique<IoRuntime>();
    app->proxy_ = std::make_unique<ProxyService>(*app->io_, app->env_.tunnelTiming);
    app->proxy_->SetTrust(RelayTrust{app->env_.extraCaFile, ""});
    app->state_ = std::make_unique<StateManager>(app->storage_);
    // Needs auth_ and state_, so it comes after both.
    app->calls_ = std::make_unique<SignedInCalls>(*app->auth_, *app->state_, *app->env_.region);
    // Before wireConnection, which dereferences profiles_ and games_ when it builds the game
    // source.
    app->setUpGameDetection();
    auto translations = Translations::loadEmbedded();
    if (!translations) logf("[I18N] Texts unavailable, showing keys: {}", translations.errorText());
    // When loading fails an empty Translations is used, so the app still starts and shows keys.
    app->translations_ = std::make_shared<const Translations>(translations ? std::move(*translations) : Translations{});
    // The servers are set up before the connection, and their forwarding after it, since
    // wireMinecraftForwarding uses the connection's parts.
    app->setUpMinecraftServers();
    app->wireConnection();
    app->wireMinecraftForwarding();
    // Servers of an earlier run that still run are listed as running from the start.
    app->minecraft_->recover();
    return app;
}

// Each part takes references to parts built before it, so the order of these statements follows
// their dependencies.
void App::wireConnection() {
    const auto& timing = env_.connectionTiming;
    // Captures this; the latency monitor and the connection service call it for their texts.
    Localize localize = [this](std::string_view key, const TranslationParams& params) { return this->localize(key, params); };
    connectionApi_ = std::make_unique<SignedInConnectionApi>(*calls_);
    // A running local Minecraft server is what quick connect exposes for Minecraft (the servers exist later on).
    gameSource_ = std::make_unique<AppGameSource>(
        selection_, *profiles_, *games_, [this](std::string_view gameID) -> std::optional<ManagedServerExposure> {
            // Only the "minecraft" game gets a managed server, and only once both the servers and
            // their forwarding exist; any other case gives nullopt.
            if (gameID != "minecraft" || !minecraft_ || !minecraftForwarding_) return std::nullopt;
            return runningMinecraftServerExposure(minecraft_->store(), *minecraftForwarding_);
        });
    forwarding_ = std::make_unique<Forwarding>(ports_, *proxy_, *gameSource_);
    portProbes_ = std::make_unique<PortProbes>(*connectionApi_, *state_);
    latency_ = std::make_unique<LatencyMonitor>(
        LatencyMonitorParts{*connectionApi_, *state_, tray_, localize, env_.relayProbe, timing, nullptr});
    reestablishment_ = std::make_unique<TunnelReestablishment>(
        ReestablishmentParts{*proxy_, *state_, ports_, *latency_, tray_, events_, timing});
    connection_ = std::make_unique<ConnectionService>(ConnectionServiceParts{
        *proxy_, ports_, *state_, *connectionApi_, *gameSource_, *env_.system, events_, tray_, autoForward_, *latency_,
        *reestablishment_, localize});
    quickConnect_ = std::make_unique<QuickConnect>(QuickConnectParts{*connectionApi_, *gameSource_, *connection_,
                                                                     *forwarding_, ports_, *state_, tray_, events_,
                                                                     timing, env_.relayProbe, env_.relayRandom});
    // The series' three steps: disconnect (its result is dropped), reconnect the selected game
    // through quick connect, turning its failure into a Status, and read the current selection.
    ReconnectSteps steps{
        [this] { (void)connection_->disconnect(); },
        [this]() -> Status {
            auto result = quickConnect_->connectSelectedGame("random", false, true);
            if (!result) return result.error();
            return {};
        },
        [this] { return selection_.snapshot(); },
    };
    reconnect_ = std::make_unique<ReconnectSeries>(std::move(steps), events_, timing);
    relayLink_ = std::make_unique<AppRelayLink>(*connection_, *reconnect_, *storage_);
    // The handler keeps the ConnectionService pointer, not App, and passes each end of the tunnel
    // to tunnelEnded.
    ConnectionService* connection = connection_.get();
    proxy_->SetStatusHandler(
        [connection](const ConnectionStatus& status, const Error& error) { connection->tunnelEnded(status, error); });
}

// The hooks hold the shell by reference, so the shell must outlive them.
ShellHooks App::hooks(Shell& shell) {
    return ShellHooks{[this, &shell] { startup(shell); }, [this] { return beforeClose(); }, [this] { shutdown(); }};
}

// The shell is stored and the events attached before anything below can emit. Recovered Minecraft
// servers are forwarded only when saved authentication loads.
void App::startup(Shell& shell) {
    ctx_.store(&shell);
    events_.attach(&shell);
    logf("[APP] Application started");
    if (state_->LoadAuth()) {
        logf("[APP] Loaded saved authentication");
        forwardRecoveredMinecraftServers();
    }
    startHealthMonitor();
    startGameMonitoring();
}

// Returns false to let the window close and true to keep the app running with the window hidden.
bool App::beforeClose() {
    {
        // A shared lock is enough to read the flag that quit writes under the exclusive lock.
        std::shared_lock lock(mu_);
        if (shouldQuit_) {
            logf("[APP] Quitting application");
            return false;
        }
    }
    if (!trayShown_.load()) {
        // Hidden without a tray there would be no way back to the window, nor to quit.
        logf("[APP] No tray to hide to; closing application");
        return false;
    }
    // When settings fail to load the window hides; an unset MinimizeToTray also hides and only an
    // explicit false closes. For example, settings without the field take the hide path below.
    auto settings = storage_->LoadUpdateSettings();
    if (!settings) {
        logf("[APP] Failed to load update settings: {}", settings.errorText());
        logf("[APP] Hiding window to tray (default behavior)");
        if (Shell* shell = ctx_.load()) shell->hideWindow();
        return true;
    }
    if (settings->MinimizeToTray.has_value() && !*settings->MinimizeToTray) {
        logf("[APP] Closing application");
        return false;
    }
    logf("[APP] Hiding window to tray");
    if (Shell* shell = ctx_.load()) shell->hideWindow();
    return true;
}

// Browser sign-ins, the health monitor and game monitoring stop first, then the tunnel, the server
// processes and the store ticket, and only then is the shell detached.
void App::shutdown() {
    logf("[APP] Application shutting down");
    closeBrowserLogins();
    stopHealthMonitor();
    stopGameMonitoring();
    proxy_->Disconnect();
    minecraft_->processes().Shutdown();
    steam_.CancelAuthTicket();
    // The shell goes after this hook: nothing may emit to it or call its window any more.
    events_.attach(nullptr);
    ctx_.store(nullptr);
}

void App::QuitApp() { quit(); }

void App::ShowWindow() { showWindow(); }

// The flag is set before shell->quit so that beforeClose, run by the quit, sees it and returns
// false.
void App::quit() {
    logf("[APP] QuitApp called - setting shouldQuit flag");
    {
        std::unique_lock lock(mu_);
        shouldQuit_ = true;
    }
    if (Shell* shell = ctx_.load()) {
        shell->showWindow();
        shell->quit();
    }
}

// Does nothing before start-up or after shut-down, when no shell is stored.
void App::showWindow() {
    Shell* shell = ctx_.load();
    if (!shell) return;
    shell->showWindow();
    shell->maximiseWindow();
    // Raising a window above others is not allowed everywhere; on top and back brings it to the front.
    shell->setAlwaysOnTop(true);
    shell->setAlwaysOnTop(false);
}

std::string App::GetAppVersion() const { return build::AppVersion; }

BuildCapabilities App::GetBuildCapabilities() const { return currentBuildCapabilities(); }

// Forwards to the connection service, which is built in wireConnection.
std::map<std::string, std::string> App::GetClientInfo() const { return connection_->clientInfo(); }

}  // namespace tarnwick
