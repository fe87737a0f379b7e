/*
 * Turns service error bodies into one readable line, and fills a sign-in answer's missing user id
 * or e-mail from the access token's payload. apiErrorMessage parses the body as JSON and falls
 * back to the trimmed raw text whenever it is not an object with a message. completeUserFromToken
 * returns at once when both fields are set. Otherwise it hands the token to userFromClaims, which
 * decodes the token's middle segment and overwrites only an id it can parse and a non-empty
 * e-mail.
 */
#include "api/api_records.h"

#include "core/crypto/crypto.h"
#include "core/text.h"

#include <algorithm>
#include <charconv>

namespace tarnwick {

namespace {

struct APIErrorBody {
    std::string Message;
    std::string Code;
    std::string RequestID;
};
template <class Map>
void mapRecord(Map& m, APIErrorBody& r) {
    m.text("message", r.Message);
    m.text("code", r.Code);
    m.text("requestId", r.RequestID);
}

// The claims that complete display data; the id is a text the service writes with digits.
struct TokenClaims {
    std::string ID;
    std::string Email;
};
template <class Map>
void mapRecord(Map& m, TokenClaims& r) {
    m.text("id", r.ID);
    m.text("email", r.Email);
}

}  // namespace

std::string apiErrorMessage(std::string_view body) {
    std::string trimmed = text::trim(body);
    // A body of only whitespace also ends here.
    if (trimmed.empty()) return "empty response";
    auto parsed = parseJson(trimmed);
    // A non-JSON body such as "Bad Gateway" comes back trimmed, as it is.
    if (!parsed || !parsed->is_object()) return trimmed;
    auto fields = decodeRecord<APIErrorBody>(*parsed);
    if (!fields) return trimmed;
    auto [message, code, requestId] = *fields;
    message = text::trim(message);
    code = text::trim(code);
    requestId = text::trim(requestId);
    if (message.empty()) return trimmed;
    if (code.empty()) return message;
    // Example: {"message":" Quota reached ","code":"LIMIT","requestId":"r1"} gives "Quota reached
    // [LIMIT, request r1]". Without requestId it gives "Quota reached [LIMIT]", and with no code
    // just "Quota reached".
    if (!requestId.empty()) return fmt::format("{} [{}, request {}]", message, code, requestId);
    return fmt::format("{} [{}]", message, code);
}

namespace {
Status userFromClaims(const std::string& accessToken, User& user) {
    auto parts = text::split(accessToken, '.');
    // The token must have exactly three dot-separated parts; only the middle one is read.
    if (parts.size() != 3) return makeError("invalid token format");
    std::string payload = parts[1];
    // The payload uses the URL-safe base64 alphabet without padding, so it is mapped to the
    // standard alphabet and padded. For example, a 10-character payload gains two '='.
    std::replace(payload.begin(), payload.end(), '-', '+');
    std::replace(payload.begin(), payload.end(), '_', '/');
    while (payload.size() % 4 != 0) payload += '=';
    auto decoded = crypto::base64Decode(payload);
    if (!decoded) return wrapError("failed to decode token payload", decoded.error());
    auto claims = parseJson(*decoded);
    if (!claims) return wrapError("failed to unmarshal claims", claims.error());
    auto read = decodeRecord<TokenClaims>(*claims);
    if (!read) return wrapError("failed to unmarshal claims", read.error());
    auto [id, email] = *read;
    // The id is read leniently: leading spaces, an optional sign, then digits, so " 42abc" gives
    // 42. If no number can be read, user.ID keeps its old value.
    std::size_t start = id.find_first_not_of(' ');
    if (start != std::string::npos) {
        std::size_t end = start;
        if (id[end] == '-' || id[end] == '+') ++end;
        while (end < id.size() && std::isdigit(static_cast<unsigned char>(id[end]))) ++end;
        std::int64_t parsed = 0;
        // from_chars refuses a leading '+', so the start skips it; a leading '-' is passed
        // through.
        if (std::from_chars(id.data() + start + (id[start] == '+'), id.data() + end, parsed).ec == std::errc()) {
            user.ID = parsed;
        }
    }
    if (!email.empty()) user.Email = email;
    return {};
}
}  // namespace

Status completeUserFromToken(LoginResponse& response) {
    // When both fields are already set, the token is never decoded, so a malformed token cannot
    // fail such an answer.
    if (response.user.ID != 0 && !response.user.Email.empty()) return {};
    if (auto filled = userFromClaims(response.AccessToken, response.user); !filled) {
        return wrapError("failed to decode JWT token", filled.error());
    }
    return {};
}

}  // namespace tarnwick
