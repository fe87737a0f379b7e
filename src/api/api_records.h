#pragma once
// Records of the account API: sign-in answers, relay access tokens and the error body.

#include "core/storage/records.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tarnwick {

// The page receives the user only.
struct LoginResponse {
    std::string AccessToken;
    std::string RefreshToken;
    User user;

    static constexpr std::string_view kRecordName = "LoginResponse";
};
template <class Map>
void mapRecord(Map& m, LoginResponse& r) {
    m.secret("accessToken", r.AccessToken);
    m.secret("refreshToken", r.RefreshToken);
    m.record("user", r.user);
}

struct Token {
    std::int64_t ID = 0;
    std::string TokenValue;
    std::string JTI;
    std::string ExpiresAt;
    std::int64_t ExpiresIn = 0;
    std::string ProxyID;
    std::string ProxyAddress;
    std::string ProxyName;
    std::vector<PortSpec> Ports;
    bool AllowAnyNonPrivileged = false;
    std::int64_t MaxPorts = 0;
    std::int64_t GlobalMaxPorts = 0;
    std::int64_t UserMaxPorts = 0;
    std::string Status;
    std::string CreatedAt;
    std::string UpdatedAt;
    bool IsActive = false;
    std::string RevokedAt;
    bool ReservedByCloudServer = false;
    std::string CloudServerID;

    static constexpr std::string_view kRecordName = "Token";
};
// Camel-case keys win over their snake-case alternatives when both are present; integers may arrive as numeric
// strings.
template <class Map>
void mapRecord(Map& m, Token& r) {
    m.integer("id", r.ID);
    m.secret("token", r.TokenValue);
    m.text("jti", r.JTI);
    m.text(Key("expiresAt", "expires_at"), r.ExpiresAt);
    m.integer("expires_in", r.ExpiresIn, Omit::WhenEmpty);
    m.text("proxyId", r.ProxyID);
    m.text(Key("proxyAddress", "proxy_address"), r.ProxyAddress, Omit::WhenEmpty);
    m.text(Key("proxyName", "proxy_name"), r.ProxyName, Omit::WhenEmpty);
    m.list("ports", r.Ports);
    m.flag(Key("allowAnyNonPrivileged", "allow_any_non_privileged"), r.AllowAnyNonPrivileged);
    m.integer(Key("maxPorts", "max_ports"), r.MaxPorts);
    m.integer(Key("globalMaxPorts", "global_max_ports"), r.GlobalMaxPorts, Omit::WhenEmpty);
    m.integer(Key("userMaxPorts", "user_max_ports"), r.UserMaxPorts, Omit::WhenEmpty);
    m.text("status", r.Status);
    m.text("createdAt", r.CreatedAt);
    m.text("updatedAt", r.UpdatedAt, Omit::WhenEmpty);
    m.flag("isActive", r.IsActive);
    m.text("revokedAt", r.RevokedAt, Omit::WhenEmpty);
    m.flag("reservedByCloudServer", r.ReservedByCloudServer);
    m.text("cloudServerId", r.CloudServerID, Omit::WhenEmpty);
}

// What sign-in and registration send.
struct SignInRequest {
    std::string Email;
    std::string Password;
};
template <class Map>
void mapRecord(Map& m, SignInRequest& r) {
    m.text("email", r.Email);
    m.text("password", r.Password);
}

struct CreateTokenRequest {
    std::string Duration;
    int MaxPorts = 0;
    std::vector<PortSpec> Ports;
    std::string ProxyID;
};
template <class Map>
void mapRecord(Map& m, CreateTokenRequest& r) {
    m.text("duration", r.Duration);
    m.number("maxPorts", r.MaxPorts);
    m.list("ports", r.Ports);
    m.text("proxyId", r.ProxyID);
}

// The answer of the token list.
struct TokenList {
    std::vector<Token> Tokens;
};
template <class Map>
void mapRecord(Map& m, TokenList& r) {
    m.list("tokens", r.Tokens);
}

// The service's error body as one text: "message [code, request id]", or the body itself when it is not one.
std::string apiErrorMessage(std::string_view body);

// Fills a missing user id or e-mail from the access token's claims (the signature is not checked: the claims only
// complete display data).
Status completeUserFromToken(LoginResponse& response);

}  // namespace tarnwick
