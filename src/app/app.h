#pragma once
// The application object: it owns one of every service, wires them together and holds the operations the
// interface calls. The operations live in one file per area (app_*.cpp).

#include "api/auth_service.h"
#include "api/store_integration.h"
#include "app/build_capabilities.h"
#include "app/region_change.h"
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
#include "tunnel/port_manager.h"
#include "tunnel/proxy_service.h"

#include <atomic>
#include <functional>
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
    // Automatic reconnection, once it exists, starts here when the selected server stops while connected; the
    // function must start its own task and return at once. Without one the tunnel is closed instead.
    void setAutoReconnectStarter(std::function<void()> start);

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

private:
    App(AppEnvironment env, std::shared_ptr<Storage> storage);

    // Emits to the interface once the shell's start hook has run; earlier events are dropped.
    void emit(std::string_view name, const Json& payload);
    // The process names of the forward set, in order (empty until forwards exist).
    std::vector<std::string> forwardProcessNames() const;
    std::shared_ptr<APIHealthService> healthService() const;
    void startHealthMonitor();
    // The tunnel ended by itself.
    void handleProxyConnectionStatus(const ConnectionStatus& status, const Error& error);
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
    void disconnectRelay();
    friend class AppRelayLink;

    AppEnvironment env_;
    std::atomic<Shell*> ctx_{nullptr};
    std::unique_ptr<IoRuntime> io_;
    std::unique_ptr<ProxyService> proxy_;
    PortManager ports_;
    std::shared_ptr<Storage> storage_;
    std::unique_ptr<StateManager> state_;
    std::unique_ptr<AuthService> auth_;
    StoreIntegration steam_;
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
    std::function<void()> autoReconnectStarter_;
    bool shouldQuit_ = false;

    // The health monitor exists from the start hook on. Declared last, so that its thread has ended before
    // anything it calls into (emit, the failover, the texts) is destroyed.
    mutable std::mutex healthMu_;
    std::shared_ptr<APIHealthService> health_;

    // The game monitor calls into everything above; it goes first.
    std::mutex gameMonitorMu_;
    std::unique_ptr<GameMonitor> gameMonitor_;
};

// "client_purpose": the forward set's process name, else the running game's process, else the selected game,
// else "custom".
std::string chooseClientPurpose(const std::vector<std::string>& forwardProcessNames,
                                const std::optional<GameStatusEvent>& lastGameStatus,
                                const std::string& selectedGameID);

}  // namespace tarnwick
