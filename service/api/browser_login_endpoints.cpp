#include "api/browser_login_endpoints.h"

#include "api/account_endpoints.h"
#include "api/field_limits.h"
#include "store/password_hash.h"

#include <chrono>
#include <map>
#include <mutex>

namespace tarnwickd {

namespace {

constexpr std::int64_t kCodeLifetime = 5 * 60;

struct PendingCode {
    std::int64_t userId = 0;
    std::string redirectURI;
    std::int64_t expiresAt = 0;
};

class CodeBook {
public:
    std::string issue(std::int64_t userId, const std::string& redirectURI) {
        std::string code = randomPassword(32);
        std::lock_guard lock(mu_);
        std::int64_t now = unixNow();
        std::erase_if(codes_, [now](const auto& entry) { return entry.second.expiresAt <= now; });
        codes_[code] = PendingCode{userId, redirectURI, now + kCodeLifetime};
        return code;
    }

    // The user the code was issued for; the code is spent either way.
    std::optional<std::int64_t> redeem(const std::string& code, const std::string& redirectURI) {
        std::lock_guard lock(mu_);
        auto it = codes_.find(code);
        if (it == codes_.end()) return std::nullopt;
        PendingCode pending = it->second;
        codes_.erase(it);
        if (pending.expiresAt <= unixNow() || pending.redirectURI != redirectURI) return std::nullopt;
        return pending.userId;
    }

private:
    std::mutex mu_;
    std::map<std::string, PendingCode> codes_;
};

// "http://127.0.0.1:PORT" or "http://localhost:PORT", with at most a "/" after it.
bool loopbackRedirect(const std::string& uri) {
    for (const char* prefix : {"http://127.0.0.1:", "http://localhost:"}) {
        std::string_view p(prefix);
        if (uri.rfind(p, 0) != 0) continue;
        std::string rest = uri.substr(p.size());
        if (!rest.empty() && rest.back() == '/') rest.pop_back();
        if (rest.empty() || rest.size() > 5 || rest.find_first_not_of("0123456789") != std::string::npos) return false;
        int port = std::stoi(rest);
        return port >= 1 && port <= 65535;
    }
    return false;
}

std::string withQuery(std::string uri, const std::string& query) {
    if (uri.back() != '/') uri += '/';
    return uri + "?" + query;
}

Response redirect(const std::string& location) {
    Response response;
    response.status = 302;
    response.contentType = "text/plain; charset=utf-8";
    response.body = "Redirecting to the application\n";
    response.headers.emplace_back("Location", location);
    response.headers.emplace_back("Cache-Control", "no-store");
    return response;
}

}  // namespace

void registerBrowserLoginEndpoints(Router& router, ApiContext& ctx, std::string defaultEmail) {
    auto codes = std::make_shared<CodeBook>();

    router.add("GET", "/api/v1/auth/google/desktop", [&ctx, codes, defaultEmail](Request& request) {
        std::string redirectURI = request.query.count("redirect_uri") ? request.query["redirect_uri"] : "";
        if (!loopbackRedirect(redirectURI)) {
            return Response::error(400, "INVALID_REDIRECT_URI", "redirect_uri must be a loopback http address",
                                   request.requestId);
        }
        std::string email = request.query.count("login_hint") ? request.query["login_hint"] : defaultEmail;
        if (email.find('@') == std::string::npos || email.size() > 254) {
            return redirect(withQuery(redirectURI, "error=invalid_account"));
        }
        auto user = ctx.users.findByEmail(email);
        if (!user) {
            ctx.users.create(email, randomPassword(24));
            user = ctx.users.findByEmail(email);
        }
        if (!user) return Response::error(500, "INTERNAL", "could not create the account", request.requestId);
        return redirect(withQuery(redirectURI, "code=" + codes->issue(user->id, redirectURI)));
    });

    router.add("POST", "/api/v1/auth/google/desktop/callback", [&ctx, codes](Request& request) {
        auto body = request.jsonBody();
        if (!body || !body->is_object() || !(*body)["code"].is_string() || !(*body)["redirectUri"].is_string()) {
            return Response::error(400, "INVALID_REQUEST", "code and redirectUri are required", request.requestId);
        }
        auto userId = codes->redeem((*body)["code"].get<std::string>(), (*body)["redirectUri"].get<std::string>());
        auto user = userId ? ctx.users.findById(*userId) : std::nullopt;
        if (!user) return Response::error(400, "INVALID_CODE", "invalid or expired authorization code", request.requestId);
        return Response::json(200, loginAnswer(ctx, *user));
    }, kSignInBodyBytes);
}

}  // namespace tarnwickd
