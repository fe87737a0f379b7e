#pragma once
// Records of the account API: sign-in answers, relay access tokens and the error body.

#include "core/json.h"
#include "core/storage/records.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tarnwick {

struct LoginResponse {
    std::string AccessToken;
    std::string RefreshToken;
    User user;
};
Result<LoginResponse> loginResponseFromJson(const Json& value);
// Never carries the token values: what the command line and logs may show.
OrderedJson userToJson(const User& user);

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
};
// Camel-case keys win over their snake-case alternatives when both are present.
Result<Token> tokenFromJson(const Json& value);
OrderedJson toJson(const Token& token);

// The service's error body as one text: "message [code, request id]", or the body itself when it is not one.
std::string apiErrorMessage(std::string_view body);

// Fills a missing user id or e-mail from the access token's claims (the signature is not checked: the claims only
// complete display data).
Status completeUserFromToken(LoginResponse& response);

}  // namespace tarnwick
