#pragma once
// The application object: it owns one of every service, wires them together and holds the operations the
// interface calls. The operations live in one file per area (app_*.cpp).

#include "api/auth_service.h"
#include "api/oauth_callback_server.h"
#include "api/port_probe_api.h"
#include "api/plan_records.h"
#include "api/relay_records.h"
#include "api/session_api.h"
#include "api/store_integration.h"
#include "app/build_capabilities.h"
#include "app/region_change.h"
#include "core/background_task.h"
#include "core/config/region_runtime.h"
#include "core/health/api_health.h"
#include "core/i18n/translations.h"
#include "core/storage/state.h"
#include "core/themes/theme_folder.h"
#include "core/net/io_runtime.h"
#include "gamedetect/auto_forward_tracker.h"
#include "gamedetect/custom_profile_store.h"
#include "gamedetect/endpoint_prober.h"
#include "gamedetect/game_monitor.h"
#include "gamedetect/game_options.h"
#include "gamedetect/game_service.h"
#include "gamedetect/game_status.h"
#include "gamedetect/game_stop_handling.h"
#include "platform/folders.h"
#include "platform/process_source.h"
#include "platform/secret_key_store.h"
#include "platform/shell.h"
#include "platform/system_info.h"
#include "platform/tray_indicator.h"
#include "connection/connection_timing.h"
#include "connection/quickconnect_targets.h"
#include "tunnel/port_manager.h"
#include "tunnel/proxy_service.h"
#include "tray/tray_service.h"

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <shared_mutex>
#include <string>
#include <vector>

namespace tarnwick {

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
};

// What quick connect reads of the game selection: the selected id and the last status reported.
struct GameSelection {
    std::string selectedGameID;
    std::optional<GameStatusEvent> lastStatus;
    int lastAdditionalPortCount = 0;  // of the last running status that had additional ports
};

struct QuickConnectOptions {
    std::string ProxyID;  // a relay id, or "" / "random" for the best one
    bool ForceNewToken = false;
};

struct QuickConnectProxyPing {
    std::string ProxyID;
    std::string Name;
    std::string IPAddress;
    int Port = 0;
    int PingPort = 0;
    std::string CountryCode;
    std::int64_t ConnectedClients = 0;
    bool Reachable = false;
    std::int64_t PingMs = 0;
    std::int64_t BestPingMs = 0;
    int SuccessfulTests = 0;
    int FailedTests = 0;
    std::string Error;
};
OrderedJson toJson(const QuickConnectProxyPing& ping);

// The store-wide storage of the process: one Storage per folder, so its settings lock covers every writer.
std::shared_ptr<Storage> makeStorage(const AppEnvironment& env);

WindowOptions appWindowOptions();

class App {
public:
    static std::unique_ptr<App> NewApp(AppEnvironment env, std::shared_ptr<Storage> storage);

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
    void SaveSession(const SessionData& data);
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

    // The tunnel: connect, disconnect, its state.
    Status ConnectToProxy(const std::string& host, int port, const std::string& token);
    Status connectToProxyWithClientPurpose(const std::string& host, int port, const std::string& token,
                                           const std::string& purpose);
    Status DisconnectFromProxy();
    ConnectionStatus GetConnectionStatus() const;

    // Quick connect. One runs at a time; a second caller waits for the first.
    Status QuickConnectMinecraft();
    Result<QuickConnectResult> QuickConnectMinecraftWithOptions(const QuickConnectOptions& options);
    Result<std::vector<QuickConnectProxyPing>> GetQuickConnectProxyPings();
    Result<QuickConnectResult> quickConnectMinecraftWithOptions(const std::string& proxyID, bool forceNewToken,
                                                                bool allowRetry);
    Result<QuickConnectResult> quickConnectTargetsWithOptions(const std::string& proxyID, bool forceNewToken,
                                                              bool allowRetry, std::vector<QuickConnectTarget> targets);

    // Automatic reconnection after the game stopped and came back.
    void startAutoReconnect();
    Status CancelAutoReconnect();
    Result<UpdateSettings> GetConnectionSettings();
    Status SaveConnectionSettings(const UpdateSettings& settings);

    // External port probes of the current session.
    Result<PortProbeJob> StartPortProbe(const std::string& probeType);
    Result<PortProbeJob> GetPortProbe(const std::string& probeID);

    // The forward set.
    Result<ForwardConfig> AddPort(std::string_view protocol, int serverPort, int clientPort, std::string_view clientHost,
                                  std::string_view processName);
    Status RemovePort(std::string_view id);
    std::vector<ForwardConfig> GetPorts();
    void ClearPorts();
    Status StartPortForwarding();
    Status StopPortForwarding();

    // Games: detection, selection and the game list.
    GameStatusEvent DetectGame(std::string_view id);
    GameStatusEvent DetectMinecraft();
    std::string SetSelectedGame(std::string_view id);
    std::string GetSelectedGame() const;
    GameStatusEvent GetGameStatus() const;
    std::vector<GameOption> GetGames() const;

    // Custom forward profiles.
    std::vector<CustomForwardProfile> GetCustomForwardProfiles() const;
    Result<std::optional<CustomExecutableInfo>> ChooseCustomGameExecutable();
    Result<CustomForwardProfile> SaveCustomForwardProfile(const CustomForwardProfile& profile);
    Status DeleteCustomForwardProfile(std::string_view id);

    // For quick connect and the forwarding of managed servers.
    GameSelection gameSelection() const;
    std::optional<CustomForwardProfile> customProfile(std::string_view id) const;
    GameHandle gameDefinition(std::string_view id) const;
    AutoForwardTracker& autoForward() { return autoForward_; }

    // Game selection as far as the client information needs it.
    void setLastGameStatus(std::optional<GameStatusEvent> status);
    void setSelectedGameID(std::string id);

    AuthService& auth() { return *auth_; }
    StateManager& state() { return *state_; }
    ProxyService& proxy() { return *proxy_; }
    PortManager& ports() { return ports_; }
    GameDetectionService& games() { return *games_; }
    Storage& storage() { return *storage_; }
    RegionRuntime& region() { return *env_.region; }
    // The process's io_context and blocking pool; the interface bridge serves on it.
    IoRuntime& io() { return *io_; }

private:
    App(AppEnvironment env, std::shared_ptr<Storage> storage);

    // Emits to the interface once the shell's start hook has run; earlier events are dropped.
    void emit(std::string_view name, const Json& payload);
    // The process names of the forward set, in order (empty until forwards exist).
    std::vector<std::string> forwardProcessNames() const;
    // The signed-in user's access token, or "not authenticated".
    Result<std::string> accessToken() const;
    std::shared_ptr<APIHealthService> healthService() const;
    // Waits for the browser's callback on `server` (until the time-out or the shut-down hook) and closes it.
    std::optional<GoogleLoginResult> waitForBrowserCallback(OAuthCallbackServer& server);
    void closeBrowserLogins();
    void startHealthMonitor();
    // The tunnel ended by itself.
    void handleProxyConnectionStatus(const ConnectionStatus& status, const Error& error);
    void emitConnectionStatusEvent(const ConnectionStatus& status);
    void trayConnectionState(bool connected, const std::string& address);
    void trayPingText(const std::string& text);
    void trayGameStatus(const GameStatusEvent& event);
    std::shared_ptr<TrayIndicator> trayIndicator() const;
    void copyTrayAddress(const std::string& address);
    // Re-establishing a tunnel that dropped by itself, with the same relay and token.
    bool startProxyReconnect();
    void stopProxyReconnect();
    void proxyReconnectLoop(std::stop_token stop);
    void emitRestoredQuickConnect();
    // Relay latency for the tray and the service.
    void startConnectedProxyPingMonitor(const std::string& host, int port);
    void stopConnectedProxyPingMonitor();
    void updateTrayPing(const std::string& host, int port, bool report, bool lookup);
    void sendSessionPingTelemetry(std::optional<std::int64_t> pingMs, bool reachable, const std::string& error,
                                  const std::string& measuredAt, bool lookup);
    Result<SessionData> resolveStoredSessionID(SessionData session);
    Status ensureSessionNotActiveOnAnotherDevice(const std::string& token,
                                                 const std::map<std::string, std::string>& clientInfo);
    // Quick connect's steps.
    Result<QuickConnectResult> quickConnectUnlocked(const std::string& proxyID, bool forceNewToken, bool allowRetry);
    Result<QuickConnectResult> quickConnectTargets(const std::string& proxyID, bool forceNewToken, bool allowRetry,
                                                   std::vector<QuickConnectTarget> targets, bool single);
    // The game definition's protocol and first default port.
    std::optional<std::pair<std::string, int>> gameDefaults(const std::string& gameID) const;
    Result<APIProxyInfo> findQuickConnectProxy(const std::vector<APIProxyInfo>& relays, const std::string& proxyID);
    std::string getQuickConnectTokenDuration(const std::string& accessToken);
    void rollbackQuickConnectToken(std::int64_t tokenID);
    void persistQuickConnectSessionWithPorts(const Token& token, const APIProxyInfo& relay,
                                             const std::vector<PortSpec>& ports);
    void monitorForReconnect(std::stop_token stop, std::chrono::steady_clock::time_point deadline, int expected);
    void stopHealthMonitor();
    // Games.
    void setUpGameDetection();
    void registerCustomProfile(const CustomForwardProfile& profile);
    GameStatusEvent detectGameEvent(std::string id);
    bool gameIDExists(std::string_view id) const;
    // A profile that may stand for a game: not one that took a built-in game's id by hand.
    std::optional<CustomForwardProfile> usableProfile(std::string_view id) const;
    void reportGameStatus(const GameStatusEvent& event);
    void startGameMonitoring();
    void stopGameMonitoring();
    friend class AppRelayLink;

    AppEnvironment env_;
    std::atomic<Shell*> ctx_{nullptr};
    std::atomic<bool> trayShown_{true};
    std::unique_ptr<IoRuntime> io_;
    std::unique_ptr<ProxyService> proxy_;
    PortManager ports_;
    std::shared_ptr<Storage> storage_;
    std::unique_ptr<StateManager> state_;
    std::unique_ptr<AuthService> auth_;
    StoreIntegration steam_{currentBuildCapabilities().Distribution};
    // Browser sign-ins prepared by StartGoogleLogin, by port, until WaitForGoogleCallback serves them.
    std::mutex browserLoginMu_;
    std::map<int, std::unique_ptr<OAuthCallbackServer>> preparedBrowserLogins_;
    // Sign-ins waiting for the browser; the shut-down hook ends them so the process never waits for a browser.
    std::set<OAuthCallbackServer*> waitingBrowserLogins_;
    bool browserLoginsClosed_ = false;
    std::atomic<bool> proxyReconnectAllowed_{false};
    std::timed_mutex quickConnectMu_;
    std::mutex reconnectMu_;       // one automatic reconnection series is started at a time
    std::shared_ptr<const Translations> translations_;
    std::unique_ptr<GameDetectionService> games_;
    std::unique_ptr<CustomProfileStore> profiles_;
    AutoForwardTracker autoForward_;
    std::unique_ptr<RelayLink> relayLink_;

    // Guards the game selection, shouldQuit and the region switch.
    mutable std::shared_mutex mu_;
    std::optional<GameStatusEvent> lastGameStatus_;
    std::string selectedGameID_ = "minecraft";
    int lastAdditionalPortCount_ = 0;
    bool shouldQuit_ = false;

    // The health monitor exists from the start hook on. Declared last, so that its thread has ended before
    // anything it calls into (emit, the failover, the texts) is destroyed.
    mutable std::mutex healthMu_;
    std::shared_ptr<APIHealthService> health_;

    // Background tasks go first when App goes: they call into everything above.
    BackgroundTask proxyReconnect_;
    BackgroundTask pingMonitor_;
    BackgroundTask autoReconnect_;
    // The game monitor calls into everything above; it goes first.
    std::mutex gameMonitorMu_;
    std::unique_ptr<GameMonitor> gameMonitor_;

    // The tray: the environment's indicator, or the service InitTray built. The service's callbacks call into
    // everything above, so its tasks are ended first, before any member goes.
    mutable std::mutex trayMu_;
    std::shared_ptr<TrayIndicator> tray_;
    struct TrayServiceStopper {
        std::shared_ptr<tray::TrayService> service;
        ~TrayServiceStopper() {
            if (service) service->shutdown();
        }
    } trayService_;
};

// "client_purpose": the forward set's process name, else the running game's process, else the selected game,
// else "custom".
std::string chooseClientPurpose(const std::vector<std::string>& forwardProcessNames,
                                const std::optional<GameStatusEvent>& lastGameStatus,
                                const std::string& selectedGameID);

}  // namespace tarnwick
