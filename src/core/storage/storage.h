#pragma once
// The three files of the per-user folder: the signed-in state ("auth.json"), the last tunnel session
// ("session.json") and the user's settings ("update_settings.json"). The folder is 0700 and every file 0600;
// token values are stored protected. Every read-change-write of the settings file runs under one lock, so two
// writers (the updater and the interface, say) never lose each other's change.

#include "core/storage/records.h"
#include "core/storage/token_protector.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace tarnwick {

struct StorageOptions {
    std::filesystem::path dataDir;  // the "tarnwick" folder itself
    std::shared_ptr<TokenProtector> tokens;
    LocaleRules locale;
    std::string distribution = "standalone";
};

struct PreferredRegion {
    std::string region;  // normalised preference
    bool found = false;  // whether a settings file exists
};

class Storage {
public:
    explicit Storage(StorageOptions options);

    const std::filesystem::path& dataDir() const { return options_.dataDir; }
    std::filesystem::path authPath() const { return authPath_; }
    std::filesystem::path sessionPath() const { return options_.dataDir / "session.json"; }
    std::filesystem::path updateSettingsPath() const { return options_.dataDir / "update_settings.json"; }

    Status SaveAuth(const AuthData& data);
    Result<std::optional<AuthData>> LoadAuth();
    Status ClearAuth();

    Status SaveSession(const SessionData& data);
    Result<std::optional<SessionData>> LoadSession();
    Status ClearSession();

    Result<UpdateSettings> LoadUpdateSettings();
    Status SaveUpdateSettings(std::optional<UpdateSettings> settings);
    Status saveUpdateSettings(std::optional<UpdateSettings> settings, bool keepStoredRegion);
    // Loads the settings (defaults when there is no file), lets `change` edit them and saves, all under the settings
    // lock: the way for any caller that changes a few fields.
    Status UpdateSettingsWith(const std::function<void(UpdateSettings&)>& change, bool keepStoredRegion = true);

    Result<PreferredRegion> LoadPreferredRegion();
    Status SavePreferredRegion(std::string_view region);

    const LocaleRules& localeRules() const { return options_.locale; }

private:
    Result<std::optional<AuthData>> LoadAuthQuiet();
    Result<std::optional<SessionData>> LoadSessionQuiet();
    Result<UpdateSettings> loadUpdateSettingsLocked(bool log);
    Status saveUpdateSettingsLocked(std::optional<UpdateSettings> settings, bool keepStoredRegion);
    Status writeRecord(const std::filesystem::path& path, const OrderedJson& record, std::string_view what,
                       std::string_view fileWord, bool currentReadable);
    void keepUnreadable(const std::filesystem::path& path);

    StorageOptions options_;
    std::filesystem::path authPath_;
    std::recursive_mutex settingsMu_;
};

}  // namespace tarnwick
