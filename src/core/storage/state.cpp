/*
 * Setters change the fields under the exclusive lock and call Storage while still holding it, and
 * getters copy under the shared lock. Tokens and user come from SetAuth or LoadAuth and are
 * dropped in ClearAuth, which also resets the connected flag. Session calls only pass through to
 * Storage.
 */
#include "core/storage/state.h"

#include "core/log.h"

#include <mutex>

namespace tarnwick {

void StateManager::SetAuth(const std::string& accessToken, const std::string& refreshToken, const User& user) {
    std::unique_lock lock(mu_);
    logf("[STATE] SetAuth called: userId={}, userEmail={}", user.ID, user.Email);
    accessToken_ = accessToken;
    refreshToken_ = refreshToken;
    user_ = user;
    // Built by position, so this list must follow AuthData's field order, or values land in the
    // wrong fields.
    AuthData data{accessToken, refreshToken, user.ID, user.Email, user.SteamID, user.SteamPersonaName,
                  user.SteamAvatarURL, user.SteamProfileURL};
    if (auto saved = storage_->SaveAuth(data); !saved) logf("[STATE] Failed to save auth data: {}", saved.errorText());
}

bool StateManager::LoadAuth() {
    std::unique_lock lock(mu_);
    auto loaded = storage_->LoadAuth();
    if (!loaded) {
        logf("[STATE] Failed to load auth data: {}", loaded.errorText());
        return false;
    }
    // A read error and a missing file both give false and are told apart only by the log.
    if (!loaded.value()) {
        logf("[STATE] No saved auth data found");
        return false;
    }
    const AuthData& data = **loaded;
    accessToken_ = data.AccessToken;
    refreshToken_ = data.RefreshToken;
    user_ = User{data.UserID, data.UserEmail, data.UserSteamID, data.SteamPersonaName, data.SteamAvatarURL,
                 data.SteamProfileURL};
    logf("[STATE] Auth data loaded for user: {}", data.UserEmail);
    return true;
}

void StateManager::ClearAuth() {
    std::unique_lock lock(mu_);
    accessToken_.clear();
    refreshToken_.clear();
    user_.reset();
    connected_ = false;
    if (auto cleared = storage_->ClearAuth(); !cleared) logf("[STATE] Failed to clear auth data: {}", cleared.errorText());
}

AppState StateManager::GetState() const {
    std::shared_lock lock(mu_);
    AppState state;
    // LoggedIn follows the user record, not whether a token is held.
    state.LoggedIn = user_.has_value();
    state.Connected = connected_;
    if (user_) {
        state.Email = user_->Email;
        state.SteamID = user_->SteamID;
        state.SteamPersonaName = user_->SteamPersonaName;
        state.SteamAvatarURL = user_->SteamAvatarURL;
        // Display name precedence is the persona name, else the email, else "Steam " plus the last
        // six characters of the Steam id. For example, with no persona, an empty email and id
        // "12345678" it gives "Steam 345678"; a shorter id is used whole.
        state.DisplayName = user_->Email;
        if (!user_->SteamPersonaName.empty()) state.DisplayName = user_->SteamPersonaName;
        if (state.DisplayName.empty() && !user_->SteamID.empty()) {
            const std::string& id = user_->SteamID;
            state.DisplayName = "Steam " + (id.size() > 6 ? id.substr(id.size() - 6) : id);
        }
    }
    state.AccessToken = accessToken_;
    return state;
}

void StateManager::SetConnected(bool connected) {
    std::unique_lock lock(mu_);
    connected_ = connected;
}

std::string StateManager::GetAccessToken() const {
    std::shared_lock lock(mu_);
    return accessToken_;
}

std::string StateManager::GetRefreshToken() const {
    std::shared_lock lock(mu_);
    return refreshToken_;
}

std::optional<User> StateManager::GetUser() const {
    std::shared_lock lock(mu_);
    return user_;
}

void StateManager::SaveSession(const SessionData& data) {
    std::unique_lock lock(mu_);
    if (auto saved = storage_->SaveSession(data); !saved) logf("[STATE] Failed to save session data: {}", saved.errorText());
}

std::optional<SessionData> StateManager::LoadSession() {
    // Takes the exclusive lock even though it only reads, so it never overlaps a save or clear
    // made through this manager.
    std::unique_lock lock(mu_);
    auto loaded = storage_->LoadSession();
    if (!loaded) {
        logf("[STATE] Failed to load session data: {}", loaded.errorText());
        return std::nullopt;
    }
    // A missing file also yields nullopt, with no log from this method.
    return *loaded;
}

void StateManager::ClearSession() {
    std::unique_lock lock(mu_);
    if (auto cleared = storage_->ClearSession(); !cleared) {
        logf("[STATE] Failed to clear session data: {}", cleared.errorText());
    }
}

}  // namespace tarnwick
