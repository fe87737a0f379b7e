/*
 * Declares the in-memory signed-in state, the AppState snapshot it produces and the record mapping
 * AppState is written through.
 */
#pragma once
// The signed-in state in memory, written through to Storage. File errors are logged here and never returned:
// the in-memory state stays what the caller set.

#include "core/storage/storage.h"

#include <memory>
#include <optional>
#include <shared_mutex>

namespace tarnwick {

// What GetState hands to the interface.
struct AppState {
    bool LoggedIn = false;
    bool Connected = false;
    std::string Email;
    std::string SteamID;
    std::string SteamPersonaName;
    std::string SteamAvatarURL;
    std::string DisplayName;
    // Copied from the manager's access token on every GetState call, signed in or not.
    std::string AccessToken;

    static constexpr std::string_view kRecordName = "AppState";
};
template <class Map>
void mapRecord(Map& m, AppState& r) {
    m.flag("loggedIn", r.LoggedIn);
    m.flag("connected", r.Connected);
    m.text("email", r.Email);
    m.text("steamId", r.SteamID, Omit::WhenEmpty);
    m.text("steamPersonaName", r.SteamPersonaName, Omit::WhenEmpty);
    m.text("steamAvatarUrl", r.SteamAvatarURL, Omit::WhenEmpty);
    m.text("displayName", r.DisplayName, Omit::WhenEmpty);
    // Written through the secret mapping and left out when empty, as it is after ClearAuth.
    m.secret("accessToken", r.AccessToken, Omit::WhenEmpty);
}

class StateManager {
public:
    explicit StateManager(std::shared_ptr<Storage> storage) : storage_(std::move(storage)) {}

    void SetAuth(const std::string& accessToken, const std::string& refreshToken, const User& user);
    bool LoadAuth();
    void ClearAuth();
    AppState GetState() const;
    void SetConnected(bool connected);
    std::string GetAccessToken() const;
    std::string GetRefreshToken() const;
    std::optional<User> GetUser() const;
    void SaveSession(const SessionData& data);
    std::optional<SessionData> LoadSession();
    void ClearSession();

private:
    // Shared for the getters and exclusive for every method that changes fields or calls storage_;
    // it is mutable so the const getters can lock it.
    mutable std::shared_mutex mu_;
    std::string accessToken_;
    std::string refreshToken_;
    std::optional<User> user_;
    bool connected_ = false;
    // Dereferenced without a check by the auth and session methods, so it must not be null.
    std::shared_ptr<Storage> storage_;
};

}  // namespace tarnwick
