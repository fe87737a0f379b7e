#pragma once
// Cross-site request forgery protection of the browser sign-in form. The page sets a random cookie (__Host-,
// Secure, HttpOnly, SameSite=Strict) and carries a token that binds that cookie to the form's redirect address,
// state and expiry (an HMAC under a key made at start). A post is taken only with the cookie, an unchanged form
// and, where the browser names them, a same-origin Origin and Sec-Fetch-Site. A page on another site can neither
// read the token nor send the cookie, so it cannot post the form in the user's name.

#include "http/message.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

namespace tarnwickd {

inline constexpr std::string_view kSignInCookie = "__Host-tarnwickd-sign-in";

// What the form carries besides the credentials.
struct SignInFormFields {
    std::string redirectURI;
    std::string state;
    std::int64_t expiresAt = 0;  // unix seconds
    std::string token;
};

class SignInFormGuard {
public:
    using Clock = std::function<std::int64_t()>;  // unix seconds

    explicit SignInFormGuard(std::chrono::seconds formLifetime, Clock clock);

    // The request's cookie when it is one this guard would set, else a new one; the caller sets it either way, so
    // that it lasts as long as the new form.
    std::string cookieFor(const Request& request) const;
    SignInFormFields issue(const std::string& cookie, const std::string& redirectURI, const std::string& state) const;
    // The posted form's fields when the post passes every check; nothing otherwise.
    std::optional<SignInFormFields> verify(const Request& request, const std::map<std::string, std::string>& form) const;
    // True when the fields are genuine but their time is up (the user waited too long).
    bool expired(const SignInFormFields& fields) const { return fields.expiresAt <= clock_(); }
    std::string setCookieHeader(const std::string& cookie) const;

private:
    std::string sign(const std::string& cookie, const std::string& redirectURI, const std::string& state,
                     std::int64_t expiresAt) const;

    std::array<unsigned char, 32> key_{};
    std::chrono::seconds lifetime_;
    Clock clock_;
};

}  // namespace tarnwickd
