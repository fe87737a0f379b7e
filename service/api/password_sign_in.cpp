/*
 * The shared password sign-in asks the throttle before any password is checked, then reports each
 * outcome to it; it also builds the 429 answer.
 */
#include "api/password_sign_in.h"

namespace tarnwickd {

PasswordSignIn signInWithPassword(ApiContext& ctx, const std::string& email, const std::string& password,
                                  const std::string& peerAddress) {
    // While a lock holds, authenticate is not called and nothing is counted, so waiting out the
    // lock is the only way forward.
    if (auto locked = ctx.signIns.lockedFor(email, peerAddress); locked.count() > 0) return PasswordSignIn{std::nullopt, locked};
    auto user = ctx.users.authenticate(email, password);
    if (user) {
        // A success is reported by address alone; a failure is reported with the peer address as
        // well.
        ctx.signIns.succeeded(email);
    } else {
        ctx.signIns.failed(email, peerAddress);
    }
    return PasswordSignIn{user, std::chrono::seconds(0)};
}

Response tooManySignIns(const Request& request, std::chrono::seconds lockedFor) {
    Response response = Response::error(
        429, "TOO_MANY_SIGN_IN_ATTEMPTS",
        "too many failed sign-ins; try again in " + std::to_string(lockedFor.count()) + " seconds", request.requestId);
    response.headers.emplace_back("Retry-After", std::to_string(lockedFor.count()));
    return response;
}

}  // namespace tarnwickd
