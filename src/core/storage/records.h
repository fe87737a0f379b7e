#pragma once
// The records kept on disk between runs: the signed-in state, the last tunnel session and the user's settings.

#include "core/json.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tarnwick {

// One public port of an access token: "protocol", "port", "clientAddress".
struct PortSpec {
    std::string Protocol;
    int Port = 0;
    std::string ClientAddress;

    bool operator==(const PortSpec&) const = default;
};
OrderedJson toJson(const PortSpec& spec);
Result<PortSpec> portSpecFromJson(const Json& value);

// The service's user record.
struct User {
    std::int64_t ID = 0;
    std::string Email;
    std::string SteamID;
    std::string SteamPersonaName;
    std::string SteamAvatarURL;
    std::string SteamProfileURL;

    bool operator==(const User&) const = default;
};

struct AuthData {
    std::string AccessToken;
    std::string RefreshToken;
    std::int64_t UserID = 0;
    std::string UserEmail;
    std::string UserSteamID;
    std::string SteamPersonaName;
    std::string SteamAvatarURL;
    std::string SteamProfileURL;

    bool operator==(const AuthData&) const = default;
};

struct SessionData {
    std::int64_t TokenID = 0;
    std::string Token;
    std::string ProxyID;
    std::string ProxyName;
    std::string ProxyCountry;
    std::string ProxyIP;
    int ProxyPort = 0;
    std::string SessionID;
    std::int64_t ConnectedAt = 0;
    std::string ExpiresAt;
    std::vector<PortSpec> Ports;

    bool operator==(const SessionData&) const = default;
};

struct PendingUpdateInfo {
    std::string CurrentVersion;
    std::string LatestVersion;
    std::string DownloadedAt;
    std::string FilePath;

    bool operator==(const PendingUpdateInfo&) const = default;
};

// How the user's language is chosen: a stored locale is normalised against the region's offer; with none, the
// system language decides.
struct LocaleRules {
    std::function<std::string(std::string_view)> normalize;
    std::function<std::string()> systemDefault;
};

struct UpdateSettings {
    bool AutoCheckEnabled = false;
    bool AutoInstallEnabled = false;
    std::optional<bool> MinimizeToTray;
    bool AutoReconnectEnabled = false;
    std::string GameServersDirectory;
    std::string Locale;
    std::string Region;
    std::string LastCheckAt;
    std::optional<bool> DisconnectSurveyEnabled;
    std::string LastDisconnectSurveyShownAt;
    std::string SkipVersion;
    std::optional<PendingUpdateInfo> PendingUpdate;

    bool GetMinimizeToTray() const { return MinimizeToTray.value_or(true); }
    bool GetDisconnectSurveyEnabled() const { return DisconnectSurveyEnabled.value_or(true); }
    std::string GetLocale(const LocaleRules& rules) const;
    std::string GetRegion() const;

    bool operator==(const UpdateSettings&) const = default;
};

// What a reader sees when no settings file exists yet.
UpdateSettings defaultUpdateSettings(const LocaleRules& rules);

// The JSON forms. Token values are written as given; protecting them is the store's job.
OrderedJson toJson(const AuthData& data);
Result<AuthData> authDataFromJson(const Json& value);
OrderedJson toJson(const SessionData& data);
Result<SessionData> sessionDataFromJson(const Json& value);
OrderedJson toJson(const UpdateSettings& settings);
Result<UpdateSettings> updateSettingsFromJson(const Json& value);

}  // namespace tarnwick
