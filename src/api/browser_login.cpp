/*
 * Turns the query of one browser callback into a sign-in result and the page the browser shows.
 * handleOAuthCallback checks the provider's error, then the code, then exchanges the code through
 * the context's callbacks. Each failure gives a status, a localized error and a red page. Success
 * calls signedIn and then builds the green page, with a result carrying both tokens and the user.
 */
#include "api/browser_login.h"

#include "core/log.h"

namespace tarnwick {

// Example: `a<b & "c"` becomes `a&lt;b &amp; &#34;c&#34;`, safe to place in element text.
std::string escapeHTML(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '\'': out += "&#39;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&#34;"; break;
            default: out += c;
        }
    }
    return out;
}

std::string oauthHTMLPage(std::string_view title, std::string_view message, bool success) {
    return fmt::format(
        "<!DOCTYPE html>\n<html>\n<head><meta charset=\"utf-8\"><title>{0}</title></head>\n"
        "<body style=\"margin:0;min-height:100vh;display:flex;flex-direction:column;align-items:center;"
        "justify-content:center;background:#1a1a2e;color:#eee;font-family:Arial,sans-serif\">\n"
        "<h1 style=\"color:{2}\">{0}</h1>\n<p>{1}</p>\n</body>\n</html>\n",
        escapeHTML(title), escapeHTML(message), success ? "#00d4aa" : "#ff6b6b");
}

std::string loopbackRedirectURI(int port) { return fmt::format("http://127.0.0.1:{}", port); }

CallbackOutcome handleOAuthCallback(const CallbackQuery& query, const OAuthCallbackContext& ctx) {
    // Every failure page shares the close-window message; the title key and the status vary, 400
    // for a bad callback and 500 for a failed exchange.
    auto failure = [&](int status, std::string error, std::string_view titleKey) {
        CallbackOutcome outcome;
        outcome.status = status;
        outcome.result.Error = std::move(error);
        outcome.html = oauthHTMLPage(ctx.localize(titleKey, {}), ctx.localize("oauth.html.close_window", {}), false);
        return outcome;
    };
    // The provider's error wins, so a callback carrying both an error and a code is refused
    // without an exchange.
    if (!query.error.empty()) {
        logf("[APP] OAuth error: {}", query.error);
        return failure(400, ctx.localize("oauth.error.provider", {{"error", query.error}}),
                       "oauth.html.auth_error_title");
    }
    if (query.code.empty()) {
        logf("[APP] No code in callback");
        return failure(400, ctx.localize("oauth.error.no_code", {}), "oauth.html.no_code_title");
    }
    auto login = ctx.exchange(query.code);
    if (!login) {
        logf("[APP] Failed to exchange code: {}", login.errorText());
        return failure(500, login.errorText(), "oauth.html.exchange_error_title");
    }
    logf("[APP] Google login successful for user: {}", login->user.Email);
    // signedIn runs only after a successful exchange, before the outcome is built.
    ctx.signedIn(*login);
    CallbackOutcome outcome;
    outcome.result = GoogleLoginResult{true, "", "", login->AccessToken, login->RefreshToken, login->user};
    outcome.html = oauthHTMLPage(ctx.localize("oauth.html.success_title", {}),
                                 ctx.localize("oauth.html.success_message", {}), true);
    return outcome;
}

}  // namespace tarnwick
