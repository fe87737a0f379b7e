#pragma once
// The application object: it owns one of every service, wires them together and holds the operations the
// interface calls. The operations live in one file per area (app_*.cpp).

#include "api/auth_service.h"
#include "api/oauth_callback_server.h"
#include "api/plan_records.h"
#include "api/relay_records.h"
#include "api/session_api.h"
#include "api/store_integration.h"
#include "app/build_capabilities.h"
#include "app/region_change.h"
#include "core/config/region_runtime.h"
#include "core/health/api_health.h"
#include "core/i18n/translations.h"
#include "core/storage/state.h"
#include "core/themes/theme_folder.h"
#include "core/net/io_runtime.h"
#include "gamedetect/game_status.h"
#include "platform/folders.h"
#include "platform/secret_key_store.h"
#include "platform/shell.h"
#include "platform/system_info.h"
#include "tunnel/port_manager.h"
#include "tunnel/proxy_service.h"

#include <atomic>
#include <map>
#include <memory>
#include <optional>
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
};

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

    // The forward set.
    Result<ForwardConfig> AddPort(std::string_view protocol, int serverPort, int clientPort, std::string_view clientHost,
                                  std::string_view processName);
    Status RemovePort(std::string_view id);
    std::vector<ForwardConfig> GetPorts();
    void ClearPorts();
    Status StartPortForwarding();
    Status StopPortForwarding();

    // Game selection as far as the client information needs it.
    void setLastGameStatus(std::optional<GameStatusEvent> status);
    void setSelectedGameID(std::string id);

    AuthService& auth() { return *auth_; }
    StateManager& state() { return *state_; }
    ProxyService& proxy() { return *proxy_; }
    PortManager& ports() { return ports_; }
    Storage& storage() { return *storage_; }
    RegionRuntime& region() { return *env_.region; }

private:
    App(AppEnvironment env, std::shared_ptr<Storage> storage);

    // Emits to the interface once the shell's start hook has run; earlier events are dropped.
    void emit(std::string_view name, const Json& payload);
    // The process names of the forward set, in order (empty until forwards exist).
    std::vector<std::string> forwardProcessNames() const;
    // The signed-in user's access token, or "not authenticated".
    Result<std::string> accessToken() const;
    std::shared_ptr<APIHealthService> healthService() const;
    void startHealthMonitor();
    // The tunnel ended by itself.
    void handleProxyConnectionStatus(const ConnectionStatus& status, const Error& error);
    void stopHealthMonitor();

    AppEnvironment env_;
    std::atomic<Shell*> ctx_{nullptr};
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
    std::shared_ptr<const Translations> translations_;

    // Guards the game selection, shouldQuit and the region switch.
    mutable std::shared_mutex mu_;
    std::optional<GameStatusEvent> lastGameStatus_;
    std::string selectedGameID_ = "minecraft";
    bool shouldQuit_ = false;

    // The health monitor exists from the start hook on. Declared last, so that its thread has ended before
    // anything it calls into (emit, the failover, the texts) is destroyed.
    mutable std::mutex healthMu_;
    std::shared_ptr<APIHealthService> health_;
};

// "client_purpose": the forward set's process name, else the running game's process, else the selected game,
// else "custom".
std::string chooseClientPurpose(const std::vector<std::string>& forwardProcessNames,
                                const std::optional<GameStatusEvent>& lastGameStatus,
                                const std::string& selectedGameID);

}  // namespace tarnwick
