/*
 * Serves the browser sign-in for desktop clients. The start page checks the loopback redirect and
 * the state, then either issues a code at once (automatic mode) or shows a password form. The form
 * post checks the guard's hidden fields, signs in through the shared password path and redirects
 * with a one-time code. The callback redeems that code for the usual sign-in answer. One
 * BrowserSignInCodes and one SignInForm are shared by the three handlers, so the codes issued by
 * the start page or the form are the ones the callback redeems.
 */
#include "api/browser_login_endpoints.h"

#include "api/account_endpoints.h"
#include "api/browser_sign_in_codes.h"
#include "api/field_limits.h"
#include "api/json_fields.h"
#include "api/password_sign_in.h"
#include "api/sign_in_form_guard.h"
#include "api/sign_in_page.h"
#include "http/url_encoded.h"
#include "store/password_hash.h"

#include <memory>

namespace tarnwickd {

namespace {

// How long a shown form stays usable; SignInFormGuard receives it together with unixNow as its
// clock.
constexpr auto kFormLifetime = std::chrono::minutes(15);
// The state is the application's own value, passed back as it came: URL-safe characters only, so it needs no
// encoding on its way back.
constexpr std::size_t kMaxStateBytes = 256;

// "http://127.0.0.1:PORT" or "http://localhost:PORT", with at most a "/" after it.
bool loopbackRedirect(const std::string& uri) {
    for (const char* prefix : {"http://127.0.0.1:", "http://localhost:"}) {
        std::string_view p(prefix);
        if (uri.rfind(p, 0) != 0) continue;
        std::string rest = uri.substr(p.size());
        if (!rest.empty() && rest.back() == '/') rest.pop_back();
        // At most five digits keeps stoi within int before the range check.
        if (rest.empty() || rest.size() > 5 || rest.find_first_not_of("0123456789") != std::string::npos) return false;
        int port = std::stoi(rest);
        return port >= 1 && port <= 65535;
    }
    return false;
}

// An empty state passes and means the application gave none.
bool acceptableState(const std::string& state) {
    return state.size() <= kMaxStateBytes &&
           state.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~") ==
               std::string::npos;
}

// A missing key gives an empty string, which loopbackRedirect refuses and acceptableState accepts.
std::string queryValue(const Request& request, const std::string& key) {
    auto it = request.query.find(key);
    return it == request.query.end() ? std::string() : it->second;
}

// The loopback address with the result ("code=..." or "error=...") and the state, when the application gave one.
std::string callbackAddress(std::string uri, const std::string& result, const std::string& state) {
    if (uri.back() != '/') uri += '/';
    uri += "?" + result;
    if (!state.empty()) uri += "&state=" + state;
    return uri;
}

Response redirect(int status, const std::string& location) {
    Response response;
    response.status = status;
    response.contentType = "text/plain; charset=utf-8";
    response.body = "Redirecting to the application\n";
    response.headers.emplace_back("Location", location);
    // The code travels in Location, so the answer is marked not to be stored and to send no
    // referrer onward.
    response.headers.emplace_back("Cache-Control", "no-store");
    response.headers.emplace_back("Referrer-Policy", "no-referrer");
    return response;
}

// The stand-in that signs in without a password: a code for the hinted account at once.
Response automaticSignIn(ApiContext& ctx, BrowserSignInCodes& codes, const BrowserSignInOptions& options,
                         Request& request, const std::string& redirectURI, const std::string& state) {
    // Only '@' and the length are checked. An unknown address gets a new account with a random
    // password and is then read again; the 500 comes only if it still cannot be found.
    std::string email = request.query.count("login_hint") ? request.query["login_hint"] : options.defaultEmail;
    if (email.find('@') == std::string::npos || email.size() > kMaxEmailBytes) {
        return redirect(302, callbackAddress(redirectURI, "error=invalid_account", state));
    }
    auto user = ctx.users.findByEmail(email);
    if (!user) {
        ctx.users.create(email, randomPassword(24));
        user = ctx.users.findByEmail(email);
    }
    if (!user) return Response::error(500, "INTERNAL", "could not create the account", request.requestId);
    return redirect(302, callbackAddress(redirectURI, "code=" + codes.issue(user->id, redirectURI, state), state));
}

class SignInForm {
public:
    SignInForm(ApiContext& ctx, BrowserSignInCodes& codes)
        : ctx_(ctx), codes_(codes), guard_(kFormLifetime, [] { return unixNow(); }) {}

    // The form is prefilled with login_hint when one is given.
    Response show(Request& request, const std::string& redirectURI, const std::string& state) {
        return page(request, 200, redirectURI, state, queryValue(request, "login_hint"), std::nullopt);
    }

    Response post(Request& request) {
        auto form = parseUrlEncoded(request.body);
        auto fields = guard_.verify(request, form);
        // A form the guard did not issue, or whose embedded redirect or state fails the start
        // page's checks, gets a plain 403 instead of a new form, because there is no checked
        // address to put into one.
        if (!fields || !loopbackRedirect(fields->redirectURI) || !acceptableState(fields->state)) {
            return Response::error(403, "INVALID_FORM", "this is not a sign-in form of this service; open the sign-in again",
                                   request.requestId);
        }
        std::string email = form["email"];
        const std::string& password = form["password"];
        // The address is cut only so the page can show it again; the length check below reads the
        // original field, so an overlong address still gets FIELD_TOO_LONG.
        if (email.size() > kMaxEmailBytes) email.resize(kMaxEmailBytes);
        auto again = [&](int status, const char* code, std::string message) {
            return page(request, status, fields->redirectURI, fields->state, email, SignInPageProblem{code, std::move(message)});
        };
        // Expiry is tested after the fields verify, so the page shown again carries a fresh form
        // for the same redirect and state.
        if (guard_.expired(*fields)) return again(403, "FORM_EXPIRED", "This page was open too long. Please sign in again.");
        if (form["email"].size() > kMaxEmailBytes || password.size() > kMaxPasswordBytes) {
            return again(400, "FIELD_TOO_LONG", "The e-mail or the password is too long.");
        }
        auto signIn = signInWithPassword(ctx_, email, password, request.peerAddress);
        // The lock time is rounded up to minutes for the message (61 s gives (61 + 59) / 60 = 2
        // minutes), while Retry-After keeps the exact seconds.
        if (signIn.lockedFor.count() > 0) {
            Response refused = again(429, "TOO_MANY_SIGN_IN_ATTEMPTS",
                                     "Too many failed sign-ins. Please try again in " +
                                         std::to_string((signIn.lockedFor.count() + 59) / 60) + " minutes.");
            refused.headers.emplace_back("Retry-After", std::to_string(signIn.lockedFor.count()));
            return refused;
        }
        // An unknown address and a wrong password get the same answer.
        if (!signIn.user) return again(401, "INVALID_CREDENTIALS", "Wrong e-mail or password.");
        std::string code = codes_.issue(signIn.user->id, fields->redirectURI, fields->state);
        // 303 makes the browser follow with a GET to the loopback address after its POST.
        return redirect(303, callbackAddress(fields->redirectURI, "code=" + code, fields->state));
    }

private:
    // Each render issues a new form token bound to the cookie that cookieFor picks, the redirect
    // and the state, and sets that cookie again, so every page shown can be posted.
    Response page(const Request& request, int status, const std::string& redirectURI, const std::string& state,
                  const std::string& email, const std::optional<SignInPageProblem>& problem) {
        std::string cookie = guard_.cookieFor(request);
        Response response = signInPage(status, guard_.issue(cookie, redirectURI, state), email, problem);
        response.headers.emplace_back("Set-Cookie", guard_.setCookieHeader(cookie));
        return response;
    }

    ApiContext& ctx_;
    BrowserSignInCodes& codes_;
    SignInFormGuard guard_;
};

}  // namespace

// codes and form are captured by shared pointer, so they live as long as the handlers; ctx is
// captured by reference and must outlive the router; options is copied.
void registerBrowserLoginEndpoints(Router& router, ApiContext& ctx, BrowserSignInOptions options) {
    auto codes = std::make_shared<BrowserSignInCodes>();
    auto form = std::make_shared<SignInForm>(ctx, *codes);

    router.add("GET", "/api/v1/auth/google/desktop", [&ctx, codes, form, options](Request& request) {
        std::string redirectURI = queryValue(request, "redirect_uri");
        if (!loopbackRedirect(redirectURI)) {
            return Response::error(400, "INVALID_REDIRECT_URI", "redirect_uri must be a loopback http address",
                                   request.requestId);
        }
        std::string state = queryValue(request, "state");
        if (!acceptableState(state)) {
            return Response::error(400, "INVALID_STATE", "state must be at most 256 URL-safe characters", request.requestId);
        }
        if (options.automatic) return automaticSignIn(ctx, *codes, options, request, redirectURI, state);
        return form->show(request, redirectURI, state);
    });

    // The form post has its body capped at kSignInBodyBytes, the same as the callback.
    router.add("POST", "/api/v1/auth/google/desktop", [form](Request& request) { return form->post(request); },
               kSignInBodyBytes);

    router.add("POST", "/api/v1/auth/google/desktop/callback", [&ctx, codes](Request& request) {
        auto body = JsonFields::body(request);
        // state is optional and defaults to empty, which matches a code issued without one; text()
        // throws FIELD_TOO_LONG for values over their limits.
        if (!body.value("code").is_string() || !body.value("redirectUri").is_string()) {
            return Response::error(400, "INVALID_REQUEST", "code and redirectUri are required", request.requestId);
        }
        auto userId = codes->redeem(body.text("code", "", kMaxNameBytes), body.text("redirectUri", "", kMaxNameBytes),
                                    body.text("state", "", kMaxStateBytes));
        // An unknown, expired or mismatched code and a deleted account all give the same
        // INVALID_CODE.
        auto user = userId ? ctx.users.findById(*userId) : std::nullopt;
        if (!user) return Response::error(400, "INVALID_CODE", "invalid or expired authorization code", request.requestId);
        return Response::json(200, loginAnswer(ctx, *user));
    }, kSignInBodyBytes);
}

}  // namespace tarnwickd
