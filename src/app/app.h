#pragma once
// The application object: it owns one of every service, wires them together and holds the operations the
// interface calls. The operations live in one file per area (app_*.cpp).

#include "api/api_records.h"
#include "api/browser_login.h"
#include "api/plan_records.h"
#include "api/port_probe_api.h"
#include "api/relay_records.h"
#include "api/session_api.h"
#include "api/store_integration.h"
#include "app/build_capabilities.h"
#include "app/region_change.h"
#include "connection/connection_timing.h"
#include "connection/relay_pings.h"
#include "connection/quickconnect_options.h"
#include "connection/quickconnect_targets.h"
#include "core/config/region_runtime.h"
#include "core/event_gate.h"
#include "core/health/api_health.h"
#include "core/i18n/translations.h"
#include "core/net/io_runtime.h"
#include "core/storage/state.h"
#include "core/themes/theme_folder.h"
#include "gamedetect/auto_forward_tracker.h"
#include "gamedetect/custom_profile.h"
#include "gamedetect/game_options.h"
#include "gamedetect/game_selection.h"
#include "gameservers/minecraft/minecraft_lifecycle_records.h"
#include "gameservers/minecraft/minecraft_records.h"
#include "gameservers/minecraft/minecraft_server_records.h"
#include "gameservers/minecraft/minecraft_settings.h"
#include "gameservers/shared/disk_space.h"
#include "gameservers/minecraft/plugin_records.h"
#include "platform/folders.h"
#include "platform/process_source.h"
#include "platform/secret_key_store.h"
#include "platform/shell.h"
#include "platform/system_info.h"
#include "platform/tray_indicator.h"
#include "tray/tray_service.h"
#include "tray/tray_slot.h"
#include "tunnel/connection_status.h"
#include "tunnel/port_manager.h"
#include "tunnel/tunnel_options.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <shared_mutex>
#include <stop_token>
#include <string>
#include <vector>

namespace tarnwick {

// Built in app.cpp: the files that only call App's operations (the bridge, the command line) need not compile them.
class ConnectionApi;
class ConnectionService;
class CustomProfileStore;
class EndpointProber;
class Forwarding;
class GameDetectionService;
class GameMonitor;
class GameSource;
class LatencyMonitor;
class MinecraftServers;
class MinecraftForwarding;
class StoppedServerRelay;
class OAuthCallbackServer;
class PortProbes;
class ProxyService;
class QuickConnect;
class ReconnectSeries;
class RelayLink;
class SignedInCalls;
class TunnelReestablishment;

// Everything App takes from the process around it; tests hand in temporary folders and loopback clients.
struct AppEnvironment {
    RegionRuntime* region = nullptr;
    AppFolders folders;
    std::shared_ptr<SystemInfo> system;
    HttpClientFactory httpClients;
    std::shared_ptr<SecretKeyStore> keys;
    APIHealthTimings healthTimings;
    std::string extraCaFile;  // trusted for the relays beside the system store (TARNWICK_CA_FILE)
    TunnelTiming tunnelTiming;
    BrowserLoginTiming browserLoginTiming;
    // Opens a URL in the user's browser without waiting; the system's opener unless a test scripts one.
    std::function<Status(const std::string& url)> openBrowser;
    ConnectionTiming connectionTiming;
    // Relay latency probes and the weighted draw of quick connect; real connects and a time-seeded draw unless set.
    RttProbe relayProbe;
    UniformRandom relayRandom;
    std::shared_ptr<TrayIndicator> tray;
    // Game detection: the process table and the endpoint probes (procfs and real connections when empty), and
    // how often the selected game is checked.
    std::shared_ptr<ProcessSource> processes;
    std::shared_ptr<EndpointProber> endpointProber;
    std::chrono::milliseconds gameMonitorInterval{5'000};
    // Local game servers: where the vendors are, the environment Java and world discovery read, the machine's
    // memory and disk (the system's when empty) and the process timings (tests shorten them).
    MinecraftVendorUrls vendors;
    EnvLookup environment;
    std::shared_ptr<MachineResources> machine;
    MinecraftProcessTiming minecraftTiming;
    std::chrono::milliseconds minecraftReadyTimeout{600'000};
};

// The store-wide storage of the process: one Storage per folder, so its settings lock covers every writer.
std::shared_ptr<Storage> makeStorage(const AppEnvironment& env);

WindowOptions appWindowOptions();

class App {
public:
    static std::unique_ptr<App> NewApp(AppEnvironment env, std::shared_ptr<Storage> storage);
    ~App();

    // Shell hooks.
    void startup(Shell& shell);
    bool beforeClose();
    void shutdown();
    ShellHooks hooks(Shell& shell);

    // Lifecycle and build information.
    void QuitApp();
    void ShowWindow();
    // Builds the tray's service with App's callbacks (disconnect, quick connect, copy the address, open the window,
    // quit, the texts) and sends the tray's state to it from then on. Called once, before the shell runs; the
    // caller hands the service to the platform's tray. App waits for the service's callbacks when it goes.
    std::shared_ptr<tray::TrayService> InitTray();
    // Whether a tray icon is on screen to bring a hidden window back; closing the window only hides it then.
    // Assumed until the shell says otherwise.
    void setTrayShown(bool shown) { trayShown_.store(shown); }
    std::string GetAppVersion() const;
    BuildCapabilities GetBuildCapabilities() const;
    std::map<std::string, std::string> GetClientInfo() const;

    // Region.
    std::string GetAppRegion() const;
    std::vector<std::string> GetAvailableLocales() const;
    std::string GetDefaultLocale() const;
    std::string GetTelegramURL() const;
    std::string GetHelpURL() const;
    std::string GetPurchaseLink(std::string_view plan) const;
    Result<RegionChange> SetAppRegion(std::string_view preference);
    // Moves the region to `newURL` when its endpoint is still `failedURL` (and, when `expected` is given, when
    // the configuration is still that very record, so that a region switch in between is never failed over).
    bool applyAPIFailover(std::string_view failedURL, std::string_view newURL, const Config* expected = nullptr);

    // API health.
    APIHealthEvent GetAPIHealthStatus() const;
    void ManualCheckAPIHealth();

    // Texts in the user's language.
    std::string currentLocale() const;
    std::string localize(std::string_view key, const TranslationParams& params = {}) const;

    // Custom themes.
    Result<CustomThemesResponse> GetCustomThemes();
    Status OpenThemesDirectory();

    // Stored state.
    AppState GetState() const;
    std::optional<SessionData> LoadSession();
    Result<UpdateSettings> GetUpdateSettings();
    Status SaveUpdateSettings(std::optional<UpdateSettings> settings);

    // Account and access tokens.
    Result<LoginResponse> Login(const std::string& email, const std::string& password);
    Result<LoginResponse> Register(const std::string& email, const std::string& password);
    void Logout();
    Result<std::vector<Token>> GetTokens();
    Result<Token> CreateToken(const std::string& proxyID, const std::vector<PortSpec>& ports, int maxPorts,
                              const std::string& duration);
    Status DeleteToken(std::int64_t tokenID);

    // Browser sign-in and links in the system browser.
    Result<GoogleLoginResult> CompleteGoogleLogin();
    Result<GoogleLoginResult> StartGoogleLogin();
    Result<GoogleLoginResult> WaitForGoogleCallback(int port);
    // Ends the browser sign-in on `port`: its server closes and a waiting call fails with
    // "BROWSER_SIGN_IN_CANCELLED".
    Status CancelGoogleLogin(int port);
    Status OpenURL(const std::string& url);

    // Relays, ports, limits and traffic.
    Result<std::vector<APIProxyInfo>> GetProxies();
    Result<APIFindAvailablePortsResponse> FindAvailablePorts(const APIFindAvailablePortsRequest& request);
    Result<APIPortCheckResult> CheckPorts(const std::vector<PortSpec>& ports, const std::string& proxyID);
    Result<APIPortRangesInfo> GetPortRanges(const std::string& proxyID);
    Result<APIUserLimits> GetUserLimits();
    Result<ProxyStatsResponse> GetProxyStats(const std::string& proxyID);
    Result<UserStatsResponse> GetUserStats();

    // Tunnel sessions as the service sees them.
    Result<APISessionsResponse> GetActiveSessions();
    Result<APISessionsResponse> GetSessions(const QueryParams& params);
    Result<APISession> GetSessionByID(const std::string& sessionID);
    Result<APISessionStatsResponse> GetSessionStats(const QueryParams& params);
    Result<APISessionsResponse> GetProxySessions(const std::string& proxyID, const QueryParams& params);
    Result<CreateSessionPingResponse> CreateSessionPing(const CreateSessionPingRequest& request);

    // Plans and promo codes.
    Result<std::vector<Plan>> GetPlans();
    Result<GetUserPlanResponse> GetUserPlan();
    Result<ValidatePromoCodeResponse> ValidatePromoCode(const std::string& code);
    Result<ApplyPromoCodeResponse> ApplyPromoCode(const std::string& code);

    // The game store (inactive in this build: each refuses, only the order status asks the service).
    Result<LoginResponse> CompleteSteamLogin(bool createAccount);
    Result<LoginResponse> LinkSteamAccount(const std::string& email, const std::string& password);
    Status StartSteamPurchase(const std::string& planSlug);
    Status GetSteamCatalog();
    Result<SteamOrder> GetSteamPurchaseStatus(const std::string& orderID);

    // The tunnel, quick connect, automatic reconnection and port probes.
    Status DisconnectFromProxy();
    ConnectionStatus GetConnectionStatus() const;
    Result<QuickConnectResult> QuickConnectMinecraftWithOptions(const QuickConnectOptions& options);
    Result<std::vector<QuickConnectProxyPing>> GetQuickConnectProxyPings();
    Status CancelAutoReconnect();
    Result<UpdateSettings> GetConnectionSettings();
    Status SaveConnectionSettings(const UpdateSettings& settings);
    Result<PortProbeJob> StartPortProbe(const std::string& probeType);
    Result<PortProbeJob> GetPortProbe(const std::string& probeID);

    // Games: detection, selection and the game list.
    GameStatusEvent DetectGame(std::string_view id);
    std::string SetSelectedGame(std::string_view id);
    std::string GetSelectedGame() const;
    GameStatusEvent GetGameStatus() const;
    std::vector<GameOption> GetGames() const;

    // Custom forward profiles.
    std::vector<CustomForwardProfile> GetCustomForwardProfiles() const;
    Result<std::optional<CustomExecutableInfo>> ChooseCustomGameExecutable();
    Result<CustomForwardProfile> SaveCustomForwardProfile(const CustomForwardProfile& profile);
    Status DeleteCustomForwardProfile(std::string_view id);

    // Local Minecraft servers.
    std::vector<MinecraftServer> GetMinecraftServers() const;
    Result<std::vector<PaperVersion>> GetPaperVersions();
    Result<MinecraftServer> CreatePaperServer(const CreatePaperServerRequest& request);
    Status StartMinecraftServer(std::string_view id);
    Status StopMinecraftServer(std::string_view id);
    Status RestartMinecraftServer(std::string_view id);
    Status DeleteMinecraftServer(std::string_view id);
    Status OpenMinecraftServerDirectory(std::string_view id);
    std::vector<MinecraftConsoleEntry> GetMinecraftServerConsole(std::string_view id) const;
    Status SendMinecraftServerCommand(std::string_view id, std::string_view command);
    Result<MinecraftServerSettings> GetMinecraftServerSettings(std::string_view id) const;
    Result<MinecraftServer> UpdateMinecraftServerSettings(std::string_view id,
                                                          const UpdateMinecraftServerSettingsRequest& request);
    Result<MinecraftMemoryInfo> GetMinecraftMemoryInfo() const;
    Result<DiskSpaceInfo> GetMinecraftDiskSpaceInfo() const;
    Result<std::vector<MinecraftWorld>> DiscoverMinecraftWorlds() const;
    Result<bool> IsMinecraftClientRunning() const;
    Result<bool> IsMinecraftClientProcessRunning(int pid) const;
    Status RetryMinecraftServerPortForward(std::string_view id);
    // Starts a server without exposing it in the background (the command line, which ends once it is ready).
    Status startMinecraftServer(std::string_view id, bool forwardAutomatically);
    // Starts a server when it is not running, waits until it is ready and exposes it; gives its record with the
    // public address (the command line's --expose).
    Result<MinecraftServer> startAndExposeMinecraftServer(std::string_view id, std::chrono::milliseconds readyTimeout,
                                                          std::stop_token stop = {});
    std::vector<PaperPluginOption> GetPaperPluginCatalog() const;
    Result<std::vector<PaperPluginOption>> SearchPaperPlugins(std::string_view query) const;
    Result<MinecraftServer> InstallMinecraftPlugin(std::string_view serverId, std::string_view projectId);
    Result<MinecraftServer> RemoveMinecraftPlugin(std::string_view serverId, std::string_view fileName);

    // The servers folder.
    Result<std::string> GetGameServersDirectory();
    Result<std::string> ChooseGameServersDirectory(std::string_view current);
    Result<std::string> ApplyGameServersDirectory(std::string_view folder);

    // Commands without a window hand in their own sink for the events a window would get (progress, console).
    void attachEvents(EventSink* sink) { events_.attach(sink); }
    // Lets `sink` hear every event as well while the result lives (a command run through this client).
    [[nodiscard]] EventGate::Listening listenToEvents(EventSink& sink) { return EventGate::Listening(events_, sink); }

    // The services App owns, for the commands and tests that drive them directly.
    AuthService& auth() { return *auth_; }
    StateManager& state() { return *state_; }
    ProxyService& proxy() { return *proxy_; }
    PortManager& ports() { return ports_; }
    GameDetectionService& games() { return *games_; }
    SelectedGame& selection() { return selection_; }
    QuickConnect& quickConnect() { return *quickConnect_; }
    ReconnectSeries& reconnectSeries() { return *reconnect_; }
    Storage& storage() { return *storage_; }
    RegionRuntime& region() { return *env_.region; }
    MinecraftServers& minecraft() { return *minecraft_; }
    // The process's io_context and blocking pool; the interface bridge serves on it.
    IoRuntime& io() { return *io_; }

private:
    App(AppEnvironment env, std::shared_ptr<Storage> storage);
    // Builds the connection's parts over the services.
    void wireConnection();

    void showWindow();
    void quit();
    std::shared_ptr<APIHealthService> healthService() const;
    // Waits for the browser's callback on `server` (until the time-out or the shut-down hook) and closes it.
    std::optional<GoogleLoginResult> waitForBrowserCallback(OAuthCallbackServer& server);
    void closeBrowserLogins();
    void startHealthMonitor();
    void stopHealthMonitor();
    void copyTrayAddress(const std::string& address);
    // Games.
    void setUpGameDetection();
    void registerCustomProfile(const CustomForwardProfile& profile);
    GameStatusEvent detectGameEvent(std::string id);
    bool gameIDExists(std::string_view id) const;
    void reportGameStatus(const GameStatusEvent& event);
    void startGameMonitoring();
    void stopGameMonitoring();
    // Local Minecraft servers.
    void setUpMinecraftServers();
    void wireMinecraftForwarding();
    void forwardRecoveredMinecraftServers();

    AppEnvironment env_;
    // The shell from its start hook to its shut-down hook: window calls go to it, events through the gate.
    std::atomic<Shell*> ctx_{nullptr};
    EventGate events_;
    std::atomic<bool> trayShown_{true};
    // The environment's indicator, or the service InitTray built.
    tray::TraySlot tray_;
    std::unique_ptr<IoRuntime> io_;
    std::unique_ptr<ProxyService> proxy_;
    PortManager ports_;
    std::shared_ptr<Storage> storage_;
    std::unique_ptr<StateManager> state_;
    std::unique_ptr<AuthService> auth_;
    std::unique_ptr<SignedInCalls> calls_;
    StoreIntegration steam_{currentBuildCapabilities().Distribution};
    // Browser sign-ins prepared by StartGoogleLogin, by port, until WaitForGoogleCallback serves them.
    std::mutex browserLoginMu_;
    std::map<int, std::unique_ptr<OAuthCallbackServer>> preparedBrowserLogins_;
    // Sign-ins waiting for the browser; the shut-down hook ends them so the process never waits for a browser.
    std::set<OAuthCallbackServer*> waitingBrowserLogins_;
    // Ports whose sign-in the user cancelled, until their waiting call has returned.
    std::set<int> cancelledBrowserLogins_;
    bool browserLoginsClosed_ = false;
    std::shared_ptr<const Translations> translations_;
    std::unique_ptr<GameDetectionService> games_;
    std::unique_ptr<CustomProfileStore> profiles_;
    SelectedGame selection_;
    AutoForwardTracker autoForward_;

    // Guards shouldQuit and the region switch.
    mutable std::shared_mutex mu_;
    bool shouldQuit_ = false;

    // The health monitor exists from the start hook on. Declared after what it calls into (the events, the
    // failover, the texts), so that its thread has ended before those go.
    mutable std::mutex healthMu_;
    std::shared_ptr<APIHealthService> health_;

    // The connection. Each part is declared after everything it calls, so that its background task (latency
    // monitor, re-establishment, reconnection series) has ended before those go.
    std::unique_ptr<ConnectionApi> connectionApi_;
    std::unique_ptr<GameSource> gameSource_;
    std::unique_ptr<Forwarding> forwarding_;
    std::unique_ptr<PortProbes> portProbes_;
    std::unique_ptr<LatencyMonitor> latency_;
    std::unique_ptr<TunnelReestablishment> reestablishment_;
    std::unique_ptr<ConnectionService> connection_;
    std::unique_ptr<QuickConnect> quickConnect_;
    std::unique_ptr<ReconnectSeries> reconnect_;
    std::unique_ptr<RelayLink> relayLink_;

    // Local Minecraft servers: the processes' threads and the forwarding attempts call into the connection above.
    std::shared_ptr<StoppedServerRelay> minecraftEvents_;
    std::unique_ptr<MinecraftServers> minecraft_;
    std::unique_ptr<MinecraftForwarding> minecraftForwarding_;

    // The game monitor calls into everything above; it goes first.
    std::mutex gameMonitorMu_;
    std::unique_ptr<GameMonitor> gameMonitor_;

    // The tray's service: its callbacks call into everything above, so its tasks are ended first, before any
    // member goes.
    struct TrayServiceStopper {
        std::shared_ptr<tray::TrayService> service;
        ~TrayServiceStopper() {
            if (service) service->shutdown();
        }
    } trayService_;
};

}  // namespace tarnwick
