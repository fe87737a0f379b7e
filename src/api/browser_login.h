#pragma once
// Browser sign-in: the service runs the provider's dialogue in the system browser and sends the browser back to a
// short-lived server on the loopback address with a one-time code, which the client exchanges for the usual
// sign-in answer. This file holds the result record, the callback handling and the page the browser shows.

#include "api/api_records.h"
#include "core/i18n/translations.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace tarnwick {

struct BrowserLoginTiming {
    std::chrono::milliseconds callbackTimeout{std::chrono::minutes(5)};
    std::chrono::milliseconds openDelay{100};
    // One callback request must arrive whole within this.
    std::chrono::milliseconds requestTimeout{std::chrono::seconds(10)};
};

struct GoogleLoginResult {
    bool Success = false;
    std::string AuthURL;
    std::string Error;
    std::string AccessToken;
    std::string RefreshToken;
    std::optional<User> UserRecord;

    static constexpr std::string_view kRecordName = "GoogleLoginResult";
};
template <class Map>
void mapRecord(Map& m, GoogleLoginResult& r) {
    m.flag("success", r.Success);
    m.text("authUrl", r.AuthURL, Omit::WhenEmpty);
    m.text("error", r.Error, Omit::WhenEmpty);
    m.secret("accessToken", r.AccessToken, Omit::WhenEmpty);
    m.secret("refreshToken", r.RefreshToken, Omit::WhenEmpty);
    m.optionalRecord("user", r.UserRecord);
}

struct CallbackQuery {
    std::string code;
    std::string error;
};

// The answer to one callback request and the sign-in result it carries.
struct CallbackOutcome {
    int status = 200;
    std::string html;
    GoogleLoginResult result;
};

struct OAuthCallbackContext {
    std::function<std::string(std::string_view key, const TranslationParams& params)> localize;
    std::function<Result<LoginResponse>(const std::string& code)> exchange;
    std::function<void(const LoginResponse& login)> signedIn;
};

CallbackOutcome handleOAuthCallback(const CallbackQuery& query, const OAuthCallbackContext& ctx);

// The small result page; title and message are HTML-escaped.
std::string oauthHTMLPage(std::string_view title, std::string_view message, bool success);
std::string escapeHTML(std::string_view text);

// "http://127.0.0.1:PORT", the address the callback server answers on.
std::string loopbackRedirectURI(int port);

}  // namespace tarnwick
