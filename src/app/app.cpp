#include "app/app.h"

#include "core/build_settings.h"
#include "core/i18n/system_locale.h"
#include "core/log.h"

#include <chrono>

namespace tarnwick {

namespace {
constexpr std::chrono::seconds kApiRequestTimeout{30};
}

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

App::App(AppEnvironment env, std::shared_ptr<Storage> storage)
    : env_(std::move(env)), storage_(std::move(storage)), tray_(env_.tray) {}

std::unique_ptr<App> App::NewApp(AppEnvironment env, std::shared_ptr<Storage> storage) {
    std::unique_ptr<App> app(new App(std::move(env), std::move(storage)));
    if (auto settings = app->storage_->LoadUpdateSettings(); !settings) {
        logf("[APP] Failed to load settings for server directories: {}", settings.errorText());
    }
    auto config = app->env_.region->CurrentConfig();
    app->auth_ = std::make_unique<AuthService>(config->APIBaseURL,
                                               app->env_.httpClients(HttpClientOptions{kApiRequestTimeout, {}}));
    if (!app->env_.relayProbe) app->env_.relayProbe = measureQuickConnectTCPRTT;
    if (!app->env_.relayRandom) app->env_.relayRandom = timeSeededRandom();
    app->io_ = std::make_unique<IoRuntime>();
    app->proxy_ = std::make_unique<ProxyService>(*app->io_, app->env_.tunnelTiming);
    app->proxy_->SetTrust(RelayTrust{app->env_.extraCaFile, ""});
    app->state_ = std::make_unique<StateManager>(app->storage_);
    App* self = app.get();
    app->proxy_->SetStatusHandler(
        [self](const ConnectionStatus& status, const Error& error) { self->handleProxyConnectionStatus(status, error); });
    app->setUpGameDetection();
    auto translations = Translations::loadEmbedded();
    if (!translations) logf("[I18N] Texts unavailable, showing keys: {}", translations.errorText());
    app->translations_ = std::make_shared<const Translations>(translations ? std::move(*translations) : Translations{});
    return app;
}

void App::emit(std::string_view name, const Json& payload) {
    if (Shell* shell = ctx_.load()) shell->emitEvent(name, payload);
}

ShellHooks App::hooks(Shell& shell) {
    return ShellHooks{[this, &shell] { startup(shell); }, [this] { return beforeClose(); }, [this] { shutdown(); }};
}

void App::startup(Shell& shell) {
    ctx_.store(&shell);
    logf("[APP] Application started");
    if (state_->LoadAuth()) logf("[APP] Loaded saved authentication");
    startHealthMonitor();
    startGameMonitoring();
}

bool App::beforeClose() {
    {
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

void App::shutdown() {
    logf("[APP] Application shutting down");
    closeBrowserLogins();
    stopHealthMonitor();
    stopGameMonitoring();
    proxy_->Disconnect();
    steam_.CancelAuthTicket();
    // The shell goes after this hook: nothing may emit to it or call its window any more.
    ctx_.store(nullptr);
}

void App::QuitApp() {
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

void App::ShowWindow() {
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

void App::setLastGameStatus(std::optional<GameStatusEvent> status) {
    std::unique_lock lock(mu_);
    lastGameStatus_ = std::move(status);
}

void App::setSelectedGameID(std::string id) {
    std::unique_lock lock(mu_);
    selectedGameID_ = std::move(id);
}

}  // namespace tarnwick
