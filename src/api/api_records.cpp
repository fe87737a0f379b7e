#include "api/api_records.h"

#include "core/records/tolerant_json.h"
#include "core/crypto/crypto.h"
#include "core/text.h"

#include <algorithm>
#include <charconv>

namespace tarnwick {

namespace {

// The member under `camel`, else under `snake`.
const Json& either(const JsonFields& fields, std::string_view camel, std::string_view snake) {
    const Json& first = fields.member(camel);
    return first.is_null() ? fields.member(snake) : first;
}

Status readInt(const Json& value, std::string_view key, std::int64_t& out) {
    auto decoded = decodeIntOrString(value);
    if (!decoded) return wrapError(fmt::format("field \"{}\"", key), decoded.error());
    out = *decoded;
    return {};
}

Status readString(const Json& value, std::string_view key, std::string& out) {
    if (value.is_null()) return {};
    if (!value.is_string()) return errorf("field \"{}\": expected string", key);
    out = value.get<std::string>();
    return {};
}

Status readBool(const Json& value, std::string_view key, bool& out) {
    if (value.is_null()) return {};
    if (!value.is_boolean()) return errorf("field \"{}\": expected boolean", key);
    out = value.get<bool>();
    return {};
}

}  // namespace

Result<LoginResponse> loginResponseFromJson(const Json& value) {
    LoginResponse response;
    JsonFields fields(value);
    fields.read("accessToken", response.AccessToken).read("refreshToken", response.RefreshToken);
    if (!fields.status()) return fields.status().error();
    const Json& user = fields.member("user");
    if (!user.is_null()) {
        JsonFields u(user);
        u.read("email", response.user.Email)
            .read("steamId", response.user.SteamID)
            .read("steamPersonaName", response.user.SteamPersonaName)
            .read("steamAvatarUrl", response.user.SteamAvatarURL)
            .read("steamProfileUrl", response.user.SteamProfileURL);
        if (!u.status()) return wrapError("field \"user\"", u.status().error());
        if (auto id = readInt(u.member("id"), "id", response.user.ID); !id) return id.error();
    }
    return response;
}

OrderedJson userToJson(const User& user) {
    OrderedJson out;
    out["id"] = user.ID;
    out["email"] = user.Email;
    if (!user.SteamID.empty()) out["steamId"] = user.SteamID;
    if (!user.SteamPersonaName.empty()) out["steamPersonaName"] = user.SteamPersonaName;
    if (!user.SteamAvatarURL.empty()) out["steamAvatarUrl"] = user.SteamAvatarURL;
    if (!user.SteamProfileURL.empty()) out["steamProfileUrl"] = user.SteamProfileURL;
    return out;
}

Result<Token> tokenFromJson(const Json& value) {
    Token token;
    JsonFields f(value);
    f.read("token", token.TokenValue)
        .read("jti", token.JTI)
        .read("proxyId", token.ProxyID)
        .read("status", token.Status)
        .read("createdAt", token.CreatedAt)
        .read("updatedAt", token.UpdatedAt)
        .read("isActive", token.IsActive)
        .read("revokedAt", token.RevokedAt)
        .read("reservedByCloudServer", token.ReservedByCloudServer)
        .read("cloudServerId", token.CloudServerID);
    if (!f.status()) return f.status().error();
    for (const Status& status : {
             readInt(f.member("id"), "id", token.ID),
             readInt(f.member("expires_in"), "expires_in", token.ExpiresIn),
             readString(either(f, "expiresAt", "expires_at"), "expiresAt", token.ExpiresAt),
             readString(either(f, "proxyAddress", "proxy_address"), "proxyAddress", token.ProxyAddress),
             readString(either(f, "proxyName", "proxy_name"), "proxyName", token.ProxyName),
             readBool(either(f, "allowAnyNonPrivileged", "allow_any_non_privileged"), "allowAnyNonPrivileged",
                      token.AllowAnyNonPrivileged),
             readInt(either(f, "maxPorts", "max_ports"), "maxPorts", token.MaxPorts),
             readInt(either(f, "globalMaxPorts", "global_max_ports"), "globalMaxPorts", token.GlobalMaxPorts),
             readInt(either(f, "userMaxPorts", "user_max_ports"), "userMaxPorts", token.UserMaxPorts),
         }) {
        if (!status) return status.error();
    }
    const Json& ports = f.member("ports");
    if (!ports.is_null() && !ports.is_array()) return makeError("field \"ports\": expected array");
    for (const auto& port : ports.is_array() ? ports : Json::array()) {
        auto entry = portSpecFromJson(port);
        if (!entry) return wrapError("field \"ports\"", entry.error());
        token.Ports.push_back(*entry);
    }
    return token;
}

OrderedJson toJson(const Token& token) {
    OrderedJson out;
    out["id"] = token.ID;
    out["token"] = token.TokenValue;
    out["jti"] = token.JTI;
    out["expiresAt"] = token.ExpiresAt;
    if (token.ExpiresIn != 0) out["expires_in"] = token.ExpiresIn;
    out["proxyId"] = token.ProxyID;
    if (!token.ProxyAddress.empty()) out["proxyAddress"] = token.ProxyAddress;
    if (!token.ProxyName.empty()) out["proxyName"] = token.ProxyName;
    out["ports"] = OrderedJson::array();
    for (const auto& port : token.Ports) out["ports"].push_back(toJson(port));
    out["allowAnyNonPrivileged"] = token.AllowAnyNonPrivileged;
    out["maxPorts"] = token.MaxPorts;
    if (token.GlobalMaxPorts != 0) out["globalMaxPorts"] = token.GlobalMaxPorts;
    if (token.UserMaxPorts != 0) out["userMaxPorts"] = token.UserMaxPorts;
    out["status"] = token.Status;
    out["createdAt"] = token.CreatedAt;
    if (!token.UpdatedAt.empty()) out["updatedAt"] = token.UpdatedAt;
    out["isActive"] = token.IsActive;
    if (!token.RevokedAt.empty()) out["revokedAt"] = token.RevokedAt;
    out["reservedByCloudServer"] = token.ReservedByCloudServer;
    if (!token.CloudServerID.empty()) out["cloudServerId"] = token.CloudServerID;
    return out;
}

std::string apiErrorMessage(std::string_view body) {
    std::string trimmed = text::trim(body);
    if (trimmed.empty()) return "empty response";
    auto parsed = parseJson(trimmed);
    if (!parsed || !parsed->is_object()) return trimmed;
    std::string message, code, requestId;
    if (!JsonFields(*parsed).read("message", message).read("code", code).read("requestId", requestId).status()) {
        return trimmed;
    }
    message = text::trim(message);
    code = text::trim(code);
    requestId = text::trim(requestId);
    if (message.empty()) return trimmed;
    if (code.empty()) return message;
    if (!requestId.empty()) return fmt::format("{} [{}, request {}]", message, code, requestId);
    return fmt::format("{} [{}]", message, code);
}

namespace {
Status userFromClaims(const std::string& accessToken, User& user) {
    auto parts = text::split(accessToken, '.');
    if (parts.size() != 3) return makeError("invalid token format");
    std::string payload = parts[1];
    std::replace(payload.begin(), payload.end(), '-', '+');
    std::replace(payload.begin(), payload.end(), '_', '/');
    while (payload.size() % 4 != 0) payload += '=';
    auto decoded = crypto::base64Decode(payload);
    if (!decoded) return wrapError("failed to decode token payload", decoded.error());
    auto claims = parseJson(*decoded);
    if (!claims) return wrapError("failed to unmarshal claims", claims.error());
    std::string id, email;
    if (auto read = JsonFields(*claims).read("id", id).read("email", email).status(); !read) {
        return wrapError("failed to unmarshal claims", read.error());
    }
    std::size_t start = id.find_first_not_of(' ');
    if (start != std::string::npos) {
        std::size_t end = start;
        if (id[end] == '-' || id[end] == '+') ++end;
        while (end < id.size() && std::isdigit(static_cast<unsigned char>(id[end]))) ++end;
        std::int64_t parsed = 0;
        if (std::from_chars(id.data() + start + (id[start] == '+'), id.data() + end, parsed).ec == std::errc()) {
            user.ID = parsed;
        }
    }
    if (!email.empty()) user.Email = email;
    return {};
}
}  // namespace

Status completeUserFromToken(LoginResponse& response) {
    if (response.user.ID != 0 && !response.user.Email.empty()) return {};
    if (auto filled = userFromClaims(response.AccessToken, response.user); !filled) {
        return wrapError("failed to decode JWT token", filled.error());
    }
    return {};
}

}  // namespace tarnwick
