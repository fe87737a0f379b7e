/*
 * Browser-based Google sign-in over a loopback callback server. CompleteGoogleLogin does it in one
 * call: it binds a server on a free port with a fresh random state, builds the auth URL for that
 * port, starts serving, opens the browser and blocks until a callback or a timeout.
 * StartGoogleLogin and WaitForGoogleCallback split the same flow in two. The first binds a server,
 * parks it in preparedBrowserLogins_ keyed by port and returns the URL; the second takes it out
 * and waits on it. browserLoginMu_ guards the prepared, waiting and cancelled sets, which
 * CancelGoogleLogin and closeBrowserLogins also touch.
 */
#include "api/oauth_callback_server.h"
#include "app/app.h"
#include "core/crypto/crypto.h"
#include "core/log.h"
#include "platform/open_url.h"

#include <thread>

namespace tarnwick {

namespace {

// This sign-in's own value: the service passes it back on the callback and the exchange names it.
std::string newSignInState() { return crypto::hexEncode(crypto::randomBytes(24)); }

// The lambdas capture app, auth and state by reference, so those objects must outlive any server
// that runs this context. Only the port and the state are copied into the exchange lambda.
OAuthCallbackContext callbackContext(App& app, AuthService& auth, StateManager& state, int port,
                                     const std::string& signInState) {
    return OAuthCallbackContext{
        [&app](std::string_view key, const TranslationParams& params) { return app.localize(key, params); },
        [&auth, port, signInState](const std::string& code) {
            return auth.ExchangeGoogleCode(code, loopbackRedirectURI(port), signInState);
        },
        [&state](const LoginResponse& login) { state.SetAuth(login.AccessToken, login.RefreshToken, login.user); },
    };
}

}  // namespace

Status App::OpenURL(const std::string& url) {
    logf("[APP] Opening URL in browser: {}", url);
    // When env_.openBrowser is set, it replaces the platform browser opener.
    return env_.openBrowser ? env_.openBrowser(url) : openBrowser(url);
}

Result<GoogleLoginResult> App::CompleteGoogleLogin() {
    logf("[APP] CompleteGoogleLogin called");
    // Port 0 asks for any free port; the port actually bound is read back from the server below.
    auto server = OAuthCallbackServer::bind(*io_, 0, env_.browserLoginTiming.requestTimeout, newSignInState());
    if (!server) {
        logf("[APP] Failed to find available port: {}", server.errorText());
        return wrapError("failed to find available port", server.error());
    }
    int port = (*server)->port();
    logf("[APP] Using dynamic port {} for OAuth callback", port);
    std::string authURL = auth_->GetGoogleAuthURL(port, (*server)->state());
    auto ctx = callbackContext(*this, *auth_, *state_, port, (*server)->state());
    (*server)->start([ctx](const CallbackQuery& query) { return handleOAuthCallback(query, ctx); });
    std::this_thread::sleep_for(env_.browserLoginTiming.openDelay);
    logf("[APP] Opening browser with auth URL");
    if (auto opened = env_.openBrowser ? env_.openBrowser(authURL) : openBrowser(authURL); !opened) {
        (*server)->close();
        return wrapError("failed to open browser", opened.error());
    }
    auto result = waitForBrowserCallback(**server);
    // An empty result covers a timeout and also a server closed by cancellation or shutdown; all
    // of these are reported as "oauth timeout".
    if (!result) return makeError("oauth timeout");
    return *result;
}

// Registers the server in waitingBrowserLogins_ for the length of the wait, so other threads can
// close it. If closeBrowserLogins has already run, it closes the server and returns empty without
// waiting. The server is closed on every return path.
std::optional<GoogleLoginResult> App::waitForBrowserCallback(OAuthCallbackServer& server) {
    {
        std::lock_guard lock(browserLoginMu_);
        if (browserLoginsClosed_) {
            server.close();
            return std::nullopt;
        }
        waitingBrowserLogins_.insert(&server);
    }
    auto result = server.waitForResult(env_.browserLoginTiming.callbackTimeout);
    {
        std::lock_guard lock(browserLoginMu_);
        // The server is removed under the lock before it is closed, so other threads stop touching
        // it from this point on.
        waitingBrowserLogins_.erase(&server);
    }
    server.close();
    return result;
}

// The flag is set under the same lock that waitForBrowserCallback checks, so a wait that has not
// registered yet sees the flag and returns instead of waiting. Prepared servers are closed but
// stay in the map.
void App::closeBrowserLogins() {
    std::lock_guard lock(browserLoginMu_);
    browserLoginsClosed_ = true;
    for (auto* server : waitingBrowserLogins_) server->close();
    for (auto& [port, server] : preparedBrowserLogins_) server->close();
}

Result<GoogleLoginResult> App::StartGoogleLogin() {
    logf("[APP] StartGoogleLogin called");
    auto server = OAuthCallbackServer::bind(*io_, 0, env_.browserLoginTiming.requestTimeout, newSignInState());
    if (!server) return wrapError("failed to find available port", server.error());
    int port = (*server)->port();
    std::string authURL = auth_->GetGoogleAuthURL(port, (*server)->state());
    {
        std::lock_guard lock(browserLoginMu_);
        // Ownership moves into the map. A later start that reports the same port would replace
        // this entry.
        preparedBrowserLogins_[port] = std::move(*server);
    }
    logf("[APP] Google auth URL generated for port {}", port);
    GoogleLoginResult result;
    result.Success = true;
    result.AuthURL = authURL;
    return result;
}

Result<GoogleLoginResult> App::WaitForGoogleCallback(int port) {
    logf("[APP] WaitForGoogleCallback started on port {}", port);
    std::unique_ptr<OAuthCallbackServer> server;
    {
        std::lock_guard lock(browserLoginMu_);
        // Cancelled before its wait began: nothing is served on the port any more.
        if (cancelledBrowserLogins_.erase(port) > 0) {
            return makeError("BROWSER_SIGN_IN_CANCELLED: the browser sign-in was cancelled");
        }
        if (auto it = preparedBrowserLogins_.find(port); it != preparedBrowserLogins_.end()) {
            server = std::move(it->second);
            preparedBrowserLogins_.erase(it);
        }
    }
    if (!server) {
        // No start page of ours names this port: the sign-in that leads here gave no state.
        auto bound = OAuthCallbackServer::bind(*io_, port, env_.browserLoginTiming.requestTimeout, "");
        if (!bound) {
            logf("[APP] Callback server error: {}", bound.errorText());
            return bound.error();
        }
        server = std::move(*bound);
    }
    auto ctx = callbackContext(*this, *auth_, *state_, port, server->state());
    server->start([ctx](const CallbackQuery& query) { return handleOAuthCallback(query, ctx); });
    auto result = waitForBrowserCallback(*server);
    bool cancelled = false;
    {
        std::lock_guard lock(browserLoginMu_);
        // CancelGoogleLogin marks the port during the wait. A result that succeeded anyway still
        // wins over the cancel, for example a callback that completed just before the close.
        cancelled = cancelledBrowserLogins_.erase(port) > 0;
    }
    if (cancelled && !(result && result->Success)) {
        return makeError("BROWSER_SIGN_IN_CANCELLED: the browser sign-in was cancelled");
    }
    if (!result) return makeError("oauth timeout");
    return *result;
}

Status App::CancelGoogleLogin(int port) {
    logf("[APP] CancelGoogleLogin on port {}", port);
    std::lock_guard lock(browserLoginMu_);
    bool found = false;
    if (auto it = preparedBrowserLogins_.find(port); it != preparedBrowserLogins_.end()) {
        it->second->close();
        preparedBrowserLogins_.erase(it);
        cancelledBrowserLogins_.insert(port);
        found = true;
    }
    // Every waiting server on this port is closed, not only the first one.
    for (auto* server : waitingBrowserLogins_) {
        if (server->port() != port) continue;
        server->close();
        cancelledBrowserLogins_.insert(port);
        found = true;
    }
    // Nothing to cancel is no failure: the sign-in may have finished a moment before.
    if (!found) logf("[APP] CancelGoogleLogin: no sign-in waits on port {}", port);
    return {};
}

}  // namespace tarnwick
