#pragma once
// The records kept on disk between runs: the signed-in state, the last tunnel session and the user's settings.

#include "core/records/record_mapping.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <string>
#include <vector>

namespace tarnwick {

// One public port of an access token: "protocol", "port", "clientAddress".
struct PortSpec {
    std::string Protocol;
    int Port = 0;
    std::string ClientAddress;

    static constexpr std::string_view kRecordName = "PortSpec";
    bool operator==(const PortSpec&) const = default;
};
// The port may arrive as a numeric string.
template <class Map>
void mapRecord(Map& m, PortSpec& r) {
    m.text("protocol", r.Protocol);
    m.integer("port", r.Port);
    m.text("clientAddress", r.ClientAddress, Omit::WhenEmpty);
}

// The service's user record.
struct User {
    std::int64_t ID = 0;
    std::string Email;
    std::string SteamID;
    std::string SteamPersonaName;
    std::string SteamAvatarURL;
    std::string SteamProfileURL;

    static constexpr std::string_view kRecordName = "User";
    bool operator==(const User&) const = default;
};
// The id may arrive as a numeric string.
template <class Map>
void mapRecord(Map& m, User& r) {
    m.integer("id", r.ID);
    m.text("email", r.Email);
    m.text("steamId", r.SteamID, Omit::WhenEmpty);
    m.text("steamPersonaName", r.SteamPersonaName, Omit::WhenEmpty);
    m.text("steamAvatarUrl", r.SteamAvatarURL, Omit::WhenEmpty);
    m.text("steamProfileUrl", r.SteamProfileURL, Omit::WhenEmpty);
}

struct AuthData {
    std::string AccessToken;
    std::string RefreshToken;
    std::int64_t UserID = 0;
    std::string UserEmail;
    std::string UserSteamID;
    std::string SteamPersonaName;
    std::string SteamAvatarURL;
    std::string SteamProfileURL;

    static constexpr std::string_view kRecordName = "AuthData";
    bool operator==(const AuthData&) const = default;
};
// Token values are written as given; protecting them is the store's job.
template <class Map>
void mapRecord(Map& m, AuthData& r) {
    m.secret("accessToken", r.AccessToken);
    m.secret("refreshToken", r.RefreshToken);
    m.number("userId", r.UserID);
    m.text("userEmail", r.UserEmail);
    m.text("userSteamId", r.UserSteamID, Omit::WhenEmpty);
    m.text("steamPersonaName", r.SteamPersonaName, Omit::WhenEmpty);
    m.text("steamAvatarUrl", r.SteamAvatarURL, Omit::WhenEmpty);
    m.text("steamProfileUrl", r.SteamProfileURL, Omit::WhenEmpty);
}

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
    // The game the ports were opened for (its id and its name as shown), so a later view names the right one.
    std::string GameID;
    std::string GameName;

    static constexpr std::string_view kRecordName = "SessionData";
    bool operator==(const SessionData&) const = default;
};
template <class Map>
void mapRecord(Map& m, SessionData& r) {
    m.number("tokenId", r.TokenID);
    m.secret("token", r.Token);
    m.text("proxyId", r.ProxyID);
    m.text("proxyName", r.ProxyName);
    m.text("proxyCountry", r.ProxyCountry, Omit::WhenEmpty);
    m.text("proxyIp", r.ProxyIP);
    m.number("proxyPort", r.ProxyPort);
    m.text("sessionId", r.SessionID, Omit::WhenEmpty);
    m.number("connectedAt", r.ConnectedAt);
    m.text("expiresAt", r.ExpiresAt);
    m.list("ports", r.Ports);
    m.text("gameId", r.GameID, Omit::WhenEmpty);
    m.text("gameName", r.GameName, Omit::WhenEmpty);
}

struct PendingUpdateInfo {
    std::string CurrentVersion;
    std::string LatestVersion;
    std::string DownloadedAt;
    std::string FilePath;

    static constexpr std::string_view kRecordName = "PendingUpdateInfo";
    bool operator==(const PendingUpdateInfo&) const = default;
};
template <class Map>
void mapRecord(Map& m, PendingUpdateInfo& r) {
    m.text("currentVersion", r.CurrentVersion);
    m.text("latestVersion", r.LatestVersion);
    m.text("downloadedAt", r.DownloadedAt);
    m.text("filePath", r.FilePath);
}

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

    static constexpr std::string_view kRecordName = "UpdateSettings";
    bool operator==(const UpdateSettings&) const = default;
};
template <class Map>
void mapRecord(Map& m, UpdateSettings& r) {
    m.flag("autoCheckEnabled", r.AutoCheckEnabled);
    m.flag("autoInstallEnabled", r.AutoInstallEnabled);
    m.optionalFlag("minimizeToTray", r.MinimizeToTray, Absent::Null);
    m.flag("autoReconnectEnabled", r.AutoReconnectEnabled);
    m.text("gameServersDirectory", r.GameServersDirectory, Omit::WhenEmpty);
    m.text("locale", r.Locale);
    m.text("region", r.Region);
    m.text("lastCheckAt", r.LastCheckAt);
    m.optionalFlag("disconnectSurveyEnabled", r.DisconnectSurveyEnabled);
    m.text("lastDisconnectSurveyShownAt", r.LastDisconnectSurveyShownAt, Omit::WhenEmpty);
    m.text("skipVersion", r.SkipVersion);
    m.optionalRecord("pendingUpdate", r.PendingUpdate);
}

// What a reader sees when no settings file exists yet.
UpdateSettings defaultUpdateSettings(const LocaleRules& rules);

}  // namespace tarnwick
