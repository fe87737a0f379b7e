/*
 * Registers the HTTP endpoints for password sign-in and account creation; both answer with the
 * token pair and user that loginAnswer builds. Sign-in goes through signInWithPassword, which can
 * report a lockout before any check of credentials. Registration validates the email and password,
 * creates the user, and answers as a sign-in would, but with status 201.
 */
#include "api/account_endpoints.h"

#include "api/field_limits.h"
#include "api/json_fields.h"
#include "api/password_sign_in.h"
#include "store/password_hash.h"

namespace tarnwickd {

namespace {
// Seven days in seconds: 604800.
constexpr std::int64_t kAccessTokenLifetime = 7 * 24 * 3600;
}  // namespace

Json loginAnswer(ApiContext& ctx, const UserRecord& user) {
    AccessClaims claims{user.id, user.email, unixNow() + kAccessTokenLifetime};
    // The refresh token is "rt_" plus 40 random characters and is not stored by this code.
    return Json{{"accessToken", ctx.jwt.sign(claims)},
                {"refreshToken", "rt_" + randomPassword(40)},
                {"user", {{"id", ctx.style.integer(user.id)}, {"email", user.email}}}};
}

void registerAccountEndpoints(Router& router, ApiContext& ctx) {
    router.add("POST", "/api/v1/auth", [&ctx](Request& request) {
        auto body = JsonFields::body(request);
        auto signIn = signInWithPassword(ctx, body.text("email", "", kMaxEmailBytes),
                                         body.text("password", "", kMaxPasswordBytes), request.peerAddress);
        // A lockout is answered before the credentials are looked at.
        if (signIn.lockedFor.count() > 0) return tooManySignIns(request, signIn.lockedFor);
        const auto& user = signIn.user;
        if (!user) return Response::error(401, "INVALID_CREDENTIALS", "invalid email or password", request.requestId);
        return Response::json(200, loginAnswer(ctx, *user));
    }, kSignInBodyBytes);

    router.add("POST", "/api/v1/user", [&ctx](Request& request) {
        auto body = JsonFields::body(request);
        std::string email = body.text("email", "", kMaxEmailBytes);
        std::string password = body.text("password", "", kMaxPasswordBytes);
        auto at = email.find('@');
        // Needs an '@' that is neither first nor last: "a@b" passes, while "@b" and "a@" fail.
        if (at == std::string::npos || at == 0 || at + 1 >= email.size()) {
            return Response::error(400, "INVALID_EMAIL", "a valid email address is required", request.requestId);
        }
        if (password.size() < kMinPasswordBytes) {
            return Response::error(400, "PASSWORD_TOO_SHORT", "the password needs at least 6 characters", request.requestId);
        }
        auto id = ctx.users.create(email, password);
        // An empty id from create means the email is already registered.
        if (!id) return Response::error(409, "EMAIL_ALREADY_EXISTS", "this email is already registered", request.requestId);
        // The new user is read back by id to build the same answer as sign-in.
        return Response::json(201, loginAnswer(ctx, *ctx.users.findById(*id)));
    }, kSignInBodyBytes);
}

}  // namespace tarnwickd
