/*
 * Keeps the auth, session and settings records as JSON files under the data folder, with
 * owner-only folders and owner read/write files. Tokens pass through options_.tokens to be
 * protected before writing and unprotected after reading. Every save first tries a quiet load of
 * the current file; if that load fails, writeRecord moves the old file aside before replacing it
 * atomically. Settings calls take settingsMu_ and share one locked load and save, so each
 * read-modify-write stays whole.
 */
#include "core/storage/storage.h"

#include "core/config/config.h"
#include "core/file_io.h"
#include "core/log.h"
#include "core/storage/servers_folder_setting.h"
#include "core/text.h"

namespace tarnwick {

namespace fs = std::filesystem;

namespace {

// 0700 for folders and 0600 for files, since the files hold protected tokens.
constexpr fs::perms kPrivateFolder = fs::perms::owner_all;
constexpr fs::perms kPrivateFile = fs::perms::owner_read | fs::perms::owner_write;

// The JSON of a file, distinguishing a missing file (nullopt) from an unreadable one (error).
Result<std::optional<Json>> readJsonFile(const fs::path& path, std::string_view readError,
                                         std::string_view parseError) {
    // kSmallFileLimit bounds what is read; the file is parsed only after it was read in full.
    auto content = fileio::readFileIfExists(path, fileio::kSmallFileLimit);
    if (!content) return wrapError(readError, content.error());
    if (!content.value()) return std::optional<Json>{};
    auto parsed = parseJson(**content);
    if (!parsed) return wrapError(parseError, parsed.error());
    return std::optional<Json>{std::move(*parsed)};
}

// removed is false when there was nothing to delete, which is still success; only a filesystem
// error fails.
Status removeIfExists(const fs::path& path, std::string_view removeError, bool& removed) {
    std::error_code ec;
    removed = fs::remove(path, ec);
    if (ec) return wrapError(removeError, makeError(ec.message()));
    return {};
}

}  // namespace

// Folder failures are only logged, so the object is built anyway and a later write reports the
// error. For the "steam" distribution, compared after trimming and lowercasing so " Steam "
// matches, auth.json moves into a steam subfolder.
Storage::Storage(StorageOptions options) : options_(std::move(options)) {
    if (auto made = fileio::createDirectories(options_.dataDir, kPrivateFolder); !made) {
        logf("[STORAGE] Failed to create shared data directory: {}", made.errorText());
    }
    authPath_ = options_.dataDir / "auth.json";
    if (text::toLower(text::trim(options_.distribution)) == "steam") {
        fs::path steamDir = options_.dataDir / "steam";
        if (auto made = fileio::createDirectories(steamDir, kPrivateFolder); !made) {
            logf("[STORAGE] Failed to create config directory: {}", made.errorText());
        }
        authPath_ = steamDir / "auth.json";
    }
}

// A failed move is only logged, so the overwrite still goes ahead.
void Storage::keepUnreadable(const fs::path& path) {
    auto moved = fileio::moveAside(path);
    if (moved) {
        logf("[STORAGE] Kept unreadable file {} as {}", path.string(), moved->string());
    } else {
        logf("[STORAGE] Failed to keep unreadable file: {}", moved.errorText());
    }
}

// Serialises first, so a marshal failure touches no file. The error reads "failed to write <what>"
// for the write step and "failed to save <fileWord> file" for any later step of the atomic write.
Status Storage::writeRecord(const fs::path& path, const OrderedJson& record, std::string_view what,
                            std::string_view fileWord, bool currentReadable) {
    std::string bytes;
    try {
        bytes = dumpIndented(record);
    } catch (const std::exception& e) {
        return errorf("failed to marshal {}: {}", what, e.what());
    }
    if (auto made = fileio::createDirectories(path.parent_path(), kPrivateFolder); !made) {
        return wrapError(fmt::format("failed to write {}", what), made.error());
    }
    // A current file that failed to load is moved aside before the new one replaces it, so its
    // content is not destroyed.
    if (!currentReadable) keepUnreadable(path);
    if (auto failure = fileio::writeFileAtomic(path, bytes, kPrivateFile)) {
        if (failure->step == fileio::AtomicWriteError::Step::Write) {
            return wrapError(fmt::format("failed to write {}", what), failure->cause);
        }
        return wrapError(fmt::format("failed to save {} file", fileWord), failure->cause);
    }
    return {};
}

// --- auth -----------------------------------------------------------------------------------------------------

Status Storage::SaveAuth(const AuthData& data) {
    logf("[STORAGE] Saving auth data: userId={}, userEmail={}", data.UserID, data.UserEmail);
    AuthData stored = data;
    // Both tokens are protected before anything touches disk, and the first failure returns with
    // the file unchanged.
    for (std::string* token : {&stored.AccessToken, &stored.RefreshToken}) {
        auto sealed = options_.tokens->protect(*token);
        if (!sealed) return wrapError("failed to write auth data", sealed.error());
        *token = std::move(*sealed);
    }
    // A missing file counts as readable, since the quiet load then succeeds with no record. A file
    // that cannot be read, parsed, decoded or unprotected, for example one whose tokens no longer
    // unprotect with the current keys, counts as unreadable and is moved aside.
    bool readable = static_cast<bool>(LoadAuthQuiet());
    if (auto written = writeRecord(authPath_, encodeRecord(stored), "auth data", "auth", readable); !written) return written;
    logf("[STORAGE] Auth data saved to: {}", authPath_.string());
    return {};
}

// The load without log lines, also used by SaveAuth to probe the current file.
Result<std::optional<AuthData>> Storage::LoadAuthQuiet() {
    auto json = readJsonFile(authPath_, "failed to read auth file", "failed to unmarshal auth data");
    if (!json) return json.error();
    if (!json.value()) return std::optional<AuthData>{};
    auto data = decodeRecord<AuthData>(**json);
    if (!data) return wrapError("failed to unmarshal auth data", data.error());
    // Each stored token must unprotect, and one failure fails the whole record.
    for (std::string* token : {&data->AccessToken, &data->RefreshToken}) {
        auto plain = options_.tokens->unprotect(*token);
        if (!plain) return wrapError("failed to unmarshal auth data", plain.error());
        *token = std::move(*plain);
    }
    return std::optional<AuthData>{std::move(*data)};
}

Result<std::optional<AuthData>> Storage::LoadAuth() {
    auto data = LoadAuthQuiet();
    // Errors pass back without a log line; StateManager logs them.
    if (!data) return data;
    if (!data.value()) {
        logf("[STORAGE] Auth file does not exist: {}", authPath_.string());
    } else {
        logf("[STORAGE] Auth data loaded: userId={}, userEmail={}", data.value()->UserID, data.value()->UserEmail);
    }
    return data;
}

Status Storage::ClearAuth() {
    bool removed = false;
    // Removing a missing file succeeds and logs nothing.
    if (auto status = removeIfExists(authPath_, "failed to remove auth file", removed); !status) return status;
    if (removed) logf("[STORAGE] Auth data cleared from: {}", authPath_.string());
    return {};
}

// --- session --------------------------------------------------------------------------------------------------

Status Storage::SaveSession(const SessionData& data) {
    logf("[STORAGE] Saving session data: tokenId={}, proxyId={}", data.TokenID, data.ProxyID);
    SessionData stored = data;
    // Only Token is protected in a session record; every other field is written as given.
    auto sealed = options_.tokens->protect(stored.Token);
    if (!sealed) return wrapError("failed to write session data", sealed.error());
    stored.Token = std::move(*sealed);
    // Same probe as in SaveAuth: a failed quiet load sends the current session file aside before
    // the write.
    bool readable = static_cast<bool>(LoadSessionQuiet());
    auto path = sessionPath();
    if (auto written = writeRecord(path, encodeRecord(stored), "session data", "session", readable); !written) return written;
    logf("[STORAGE] Session data saved to: {}", path.string());
    return {};
}

Result<std::optional<SessionData>> Storage::LoadSessionQuiet() {
    auto json = readJsonFile(sessionPath(), "failed to read session file", "failed to unmarshal session data");
    if (!json) return json.error();
    if (!json.value()) return std::optional<SessionData>{};
    auto data = decodeRecord<SessionData>(**json);
    if (!data) return wrapError("failed to unmarshal session data", data.error());
    auto plain = options_.tokens->unprotect(data->Token);
    if (!plain) return wrapError("failed to unmarshal session data", plain.error());
    data->Token = std::move(*plain);
    return std::optional<SessionData>{std::move(*data)};
}

Result<std::optional<SessionData>> Storage::LoadSession() {
    auto data = LoadSessionQuiet();
    if (!data) return data;
    if (!data.value()) {
        logf("[STORAGE] Session file does not exist: {}", sessionPath().string());
    } else {
        logf("[STORAGE] Session data loaded: tokenId={}, proxyId={}", data.value()->TokenID, data.value()->ProxyID);
    }
    return data;
}

Status Storage::ClearSession() {
    bool removed = false;
    auto path = sessionPath();
    if (auto status = removeIfExists(path, "failed to remove session file", removed); !status) return status;
    if (removed) logf("[STORAGE] Session data cleared from: {}", path.string());
    return {};
}

// --- settings -------------------------------------------------------------------------------------------------

Result<UpdateSettings> Storage::loadUpdateSettingsLocked(bool log) {
    // The caller must hold settingsMu_. A missing file yields the defaults. A present file has its
    // unset flags set to true and its locale and region normalised, so the result is what a reader
    // should see.
    auto path = updateSettingsPath();
    auto json = readJsonFile(path, "failed to read update settings file", "failed to unmarshal update settings");
    if (!json) return json.error();
    if (!json.value()) {
        if (log) logf("[STORAGE] Update settings file does not exist: {}", path.string());
        return defaultUpdateSettings(options_.locale);
    }
    auto settings = decodeRecord<UpdateSettings>(**json);
    if (!settings) return wrapError("failed to unmarshal update settings", settings.error());
    // An absent or null flag in the file reads as true, matching the getters' fallback.
    if (!settings->MinimizeToTray) settings->MinimizeToTray = true;
    if (!settings->DisconnectSurveyEnabled) settings->DisconnectSurveyEnabled = true;
    settings->Locale = settings->GetLocale(options_.locale);
    settings->Region = normalizeRegionPreference(settings->Region);
    if (log) {
        logf("[STORAGE] Update settings loaded: autoCheck={}, autoInstall={}, minimizeToTray={}, autoReconnect={}, "
             "locale={}, region={}",
             settings->AutoCheckEnabled, settings->AutoInstallEnabled, settings->GetMinimizeToTray(),
             settings->AutoReconnectEnabled, settings->Locale, settings->Region);
    }
    return settings;
}

Result<UpdateSettings> Storage::LoadUpdateSettings() {
    std::lock_guard lock(settingsMu_);
    return loadUpdateSettingsLocked(true);
}

Status Storage::SaveUpdateSettings(std::optional<UpdateSettings> settings) {
    // The public save keeps the stored region: the caller's Region is replaced whenever the
    // current file loads, and only SavePreferredRegion passes false.
    return saveUpdateSettings(std::move(settings), true);
}

Status Storage::saveUpdateSettings(std::optional<UpdateSettings> settings, bool keepStoredRegion) {
    std::lock_guard lock(settingsMu_);
    return saveUpdateSettingsLocked(std::move(settings), keepStoredRegion);
}

Status Storage::saveUpdateSettingsLocked(std::optional<UpdateSettings> settings, bool keepStoredRegion) {
    if (settings) {
        // The folder is normalised and created first, so it can be made even when the write later
        // fails.
        auto folder = normalizeGameServersDirectory(settings->GameServersDirectory);
        if (!folder) return folder.error();
        settings->GameServersDirectory = std::move(*folder);
    }
    if (!settings) return makeError("update settings are required");

    // The stored file decides the fields this caller may not change or may not know about.
    auto stored = loadUpdateSettingsLocked(false);
    // When the file is missing, stored holds the defaults, so with keepStoredRegion their "auto"
    // region replaces the caller's. When the file is unreadable, stored is an error and the
    // caller's region stands.
    if (keepStoredRegion && stored) settings->Region = stored->Region;
    settings->Region = normalizeRegionPreference(settings->Region);
    if (stored) {
        // A blank shown-at time or an unset survey flag from the caller takes the stored value, so
        // a caller that does not know those fields does not erase them.
        if (settings->LastDisconnectSurveyShownAt.empty()) {
            settings->LastDisconnectSurveyShownAt = stored->LastDisconnectSurveyShownAt;
        }
        if (!settings->DisconnectSurveyEnabled) settings->DisconnectSurveyEnabled = stored->DisconnectSurveyEnabled;
    }
    // A flag still unset here, with no stored value either, becomes true.
    if (!settings->DisconnectSurveyEnabled) settings->DisconnectSurveyEnabled = true;
    if (!settings->MinimizeToTray) settings->MinimizeToTray = true;
    settings->Locale = settings->GetLocale(options_.locale);

    logf("[STORAGE] Saving update settings: autoCheck={}, autoInstall={}, minimizeToTray={}, locale={}, region={}",
         settings->AutoCheckEnabled, settings->AutoInstallEnabled, settings->GetMinimizeToTray(), settings->Locale,
         settings->Region);
    auto path = updateSettingsPath();
    // stored.ok() is also true for a missing file, since the locked load returns defaults then;
    // only a read or decode failure moves the file aside.
    if (auto written = writeRecord(path, encodeRecord(*settings), "update settings", "update settings", stored.ok());
        !written) {
        return written;
    }
    logf("[STORAGE] Update settings saved to: {}", path.string());
    return {};
}

// Load, change and save run under one hold of settingsMu_, so two changes in this process cannot
// overwrite each other. An unreadable file starts the change from the defaults, and the save then
// moves that file aside.
Status Storage::UpdateSettingsWith(const std::function<void(UpdateSettings&)>& change, bool keepStoredRegion) {
    std::lock_guard lock(settingsMu_);
    auto current = loadUpdateSettingsLocked(false);
    UpdateSettings settings = current ? *current : defaultUpdateSettings(options_.locale);
    change(settings);
    return saveUpdateSettingsLocked(settings, keepStoredRegion);
}

// Reads the raw file without filling defaults. A missing file gives a default PreferredRegion, and
// a present one gives the normalised region with the second member true, so callers can tell a
// stored choice from none.
Result<PreferredRegion> Storage::LoadPreferredRegion() {
    std::lock_guard lock(settingsMu_);
    auto path = updateSettingsPath();
    auto json = readJsonFile(path, "failed to read update settings file", "failed to unmarshal update settings");
    if (!json) return json.error();
    if (!json.value()) return PreferredRegion{};
    auto settings = decodeRecord<UpdateSettings>(**json);
    if (!settings) return wrapError("failed to unmarshal update settings", settings.error());
    return PreferredRegion{normalizeRegionPreference(settings->Region), true};
}

Status Storage::SavePreferredRegion(std::string_view region) {
    // Checked on the raw text before any file is touched; the normalised form is what gets stored.
    if (!isSupportedRegionPreference(region)) return errorf("unsupported region {}", text::quote(region));
    std::string preference = normalizeRegionPreference(region);
    // keepStoredRegion is false so the new region overrides the stored one, while the other fields
    // keep their stored values.
    return UpdateSettingsWith([&](UpdateSettings& settings) { settings.Region = preference; }, false);
}

}  // namespace tarnwick
