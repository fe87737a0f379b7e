#include "core/storage/records.h"

#include "core/config/config.h"
#include "core/text.h"

namespace tarnwick {

namespace {
void putIfNotEmpty(OrderedJson& object, const char* key, const std::string& value) {
    if (!value.empty()) object[key] = value;
}
}  // namespace

OrderedJson toJson(const PortSpec& entry) {
    OrderedJson out;
    out["protocol"] = entry.Protocol;
    out["port"] = entry.Port;
    putIfNotEmpty(out, "clientAddress", entry.ClientAddress);
    return out;
}

Result<PortSpec> portSpecFromJson(const Json& value) {
    PortSpec entry;
    JsonFields fields(value);
    fields.read("protocol", entry.Protocol).read("clientAddress", entry.ClientAddress);
    if (!fields.status()) return fields.status().error();
    auto port = tolerantInteger(fields.member("port"));
    if (!port) return wrapError("field \"port\"", port.error());
    entry.Port = static_cast<int>(*port);
    return entry;
}

OrderedJson toJson(const AuthData& data) {
    OrderedJson out;
    out["accessToken"] = data.AccessToken;
    out["refreshToken"] = data.RefreshToken;
    out["userId"] = data.UserID;
    out["userEmail"] = data.UserEmail;
    putIfNotEmpty(out, "userSteamId", data.UserSteamID);
    putIfNotEmpty(out, "steamPersonaName", data.SteamPersonaName);
    putIfNotEmpty(out, "steamAvatarUrl", data.SteamAvatarURL);
    putIfNotEmpty(out, "steamProfileUrl", data.SteamProfileURL);
    return out;
}

Result<AuthData> authDataFromJson(const Json& value) {
    AuthData data;
    auto status = JsonFields(value)
                      .read("accessToken", data.AccessToken)
                      .read("refreshToken", data.RefreshToken)
                      .read("userId", data.UserID)
                      .read("userEmail", data.UserEmail)
                      .read("userSteamId", data.UserSteamID)
                      .read("steamPersonaName", data.SteamPersonaName)
                      .read("steamAvatarUrl", data.SteamAvatarURL)
                      .read("steamProfileUrl", data.SteamProfileURL)
                      .status();
    if (!status) return status.error();
    return data;
}

OrderedJson toJson(const SessionData& data) {
    OrderedJson out;
    out["tokenId"] = data.TokenID;
    out["token"] = data.Token;
    out["proxyId"] = data.ProxyID;
    out["proxyName"] = data.ProxyName;
    putIfNotEmpty(out, "proxyCountry", data.ProxyCountry);
    out["proxyIp"] = data.ProxyIP;
    out["proxyPort"] = data.ProxyPort;
    putIfNotEmpty(out, "sessionId", data.SessionID);
    out["connectedAt"] = data.ConnectedAt;
    out["expiresAt"] = data.ExpiresAt;
    out["ports"] = OrderedJson::array();
    for (const auto& port : data.Ports) out["ports"].push_back(toJson(port));
    return out;
}

Result<SessionData> sessionDataFromJson(const Json& value) {
    SessionData data;
    JsonFields fields(value);
    fields.read("tokenId", data.TokenID)
        .read("token", data.Token)
        .read("proxyId", data.ProxyID)
        .read("proxyName", data.ProxyName)
        .read("proxyCountry", data.ProxyCountry)
        .read("proxyIp", data.ProxyIP)
        .read("proxyPort", data.ProxyPort)
        .read("sessionId", data.SessionID)
        .read("connectedAt", data.ConnectedAt)
        .read("expiresAt", data.ExpiresAt);
    if (!fields.status()) return fields.status().error();
    const Json& ports = fields.member("ports");
    if (!ports.is_null() && !ports.is_array()) return makeError("field \"ports\": expected array");
    for (const auto& item : ports.is_array() ? ports : Json::array()) {
        auto port = portSpecFromJson(item);
        if (!port) return wrapError("field \"ports\"", port.error());
        data.Ports.push_back(std::move(*port));
    }
    return data;
}

std::string UpdateSettings::GetLocale(const LocaleRules& rules) const {
    std::string trimmed = text::trim(Locale);
    if (!trimmed.empty()) return rules.normalize(trimmed);
    return rules.systemDefault();
}

std::string UpdateSettings::GetRegion() const { return normalizeRegionPreference(Region); }

UpdateSettings defaultUpdateSettings(const LocaleRules& rules) {
    UpdateSettings settings;
    settings.AutoCheckEnabled = true;
    settings.AutoInstallEnabled = false;
    settings.MinimizeToTray = true;
    settings.AutoReconnectEnabled = true;
    settings.DisconnectSurveyEnabled = true;
    settings.Locale = rules.systemDefault();
    settings.Region = "auto";
    return settings;
}

OrderedJson toJson(const UpdateSettings& settings) {
    OrderedJson out;
    out["autoCheckEnabled"] = settings.AutoCheckEnabled;
    out["autoInstallEnabled"] = settings.AutoInstallEnabled;
    out["minimizeToTray"] = settings.MinimizeToTray ? OrderedJson(*settings.MinimizeToTray) : OrderedJson(nullptr);
    out["autoReconnectEnabled"] = settings.AutoReconnectEnabled;
    putIfNotEmpty(out, "gameServersDirectory", settings.GameServersDirectory);
    out["locale"] = settings.Locale;
    out["region"] = settings.Region;
    out["lastCheckAt"] = settings.LastCheckAt;
    if (settings.DisconnectSurveyEnabled) out["disconnectSurveyEnabled"] = *settings.DisconnectSurveyEnabled;
    putIfNotEmpty(out, "lastDisconnectSurveyShownAt", settings.LastDisconnectSurveyShownAt);
    out["skipVersion"] = settings.SkipVersion;
    if (settings.PendingUpdate) {
        const auto& p = *settings.PendingUpdate;
        out["pendingUpdate"] = OrderedJson{{"currentVersion", p.CurrentVersion},
                                           {"latestVersion", p.LatestVersion},
                                           {"downloadedAt", p.DownloadedAt},
                                           {"filePath", p.FilePath}};
    }
    return out;
}

Result<UpdateSettings> updateSettingsFromJson(const Json& value) {
    UpdateSettings settings;
    JsonFields fields(value);
    fields.read("autoCheckEnabled", settings.AutoCheckEnabled)
        .read("autoInstallEnabled", settings.AutoInstallEnabled)
        .read("minimizeToTray", settings.MinimizeToTray)
        .read("autoReconnectEnabled", settings.AutoReconnectEnabled)
        .read("gameServersDirectory", settings.GameServersDirectory)
        .read("locale", settings.Locale)
        .read("region", settings.Region)
        .read("lastCheckAt", settings.LastCheckAt)
        .read("disconnectSurveyEnabled", settings.DisconnectSurveyEnabled)
        .read("lastDisconnectSurveyShownAt", settings.LastDisconnectSurveyShownAt)
        .read("skipVersion", settings.SkipVersion);
    if (!fields.status()) return fields.status().error();
    const Json& pending = fields.member("pendingUpdate");
    if (!pending.is_null()) {
        PendingUpdateInfo info;
        auto status = JsonFields(pending)
                          .read("currentVersion", info.CurrentVersion)
                          .read("latestVersion", info.LatestVersion)
                          .read("downloadedAt", info.DownloadedAt)
                          .read("filePath", info.FilePath)
                          .status();
        if (!status) return wrapError("field \"pendingUpdate\"", status.error());
        settings.PendingUpdate = info;
    }
    return settings;
}

}  // namespace tarnwick
