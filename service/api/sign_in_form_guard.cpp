/*
 * Implements the sign-in form's cookie and token. cookieFor, issue and setCookieHeader serve the
 * form page: the cookie is reused or made, a signed token is issued for it and the cookie is sent
 * back. verify takes a post apart again, rechecking origin headers, the cookie and the HMAC under
 * key_. Expiry is left to expired(), which callers test separately.
 */
#include "api/sign_in_form_guard.h"

#include "http/url_encoded.h"
#include "store/password_hash.h"

#include <openssl/crypto.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <stdexcept>

namespace tarnwickd {

namespace {

// A cookie counts as one of ours only at exactly this length and made only of kPasswordAlphabet
// characters.
constexpr std::size_t kCookieLength = 32;

bool wellFormedCookie(const std::string& value) {
    return value.size() == kCookieLength && value.find_first_not_of(kPasswordAlphabet) == std::string::npos;
}

// Each byte becomes two lowercase hex digits, high nibble first (0xa5 becomes "a5"), so a 32-byte
// MAC gives 64 characters.
std::string hex(const unsigned char* data, std::size_t size) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < size; ++i) {
        out += digits[data[i] >> 4];
        out += digits[data[i] & 15];
    }
    return out;
}

bool sameText(const std::string& a, const std::string& b) {
    // CRYPTO_memcmp takes time independent of where the bytes differ; only the length is compared
    // openly.
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace

SignInFormGuard::SignInFormGuard(std::chrono::seconds formLifetime, Clock clock)
    : lifetime_(formLifetime), clock_(std::move(clock)) {
    // The key exists only in this object, so tokens from an earlier instance never verify.
    // Construction throws if OpenSSL cannot supply random bytes.
    if (RAND_bytes(key_.data(), static_cast<int>(key_.size())) != 1) throw std::runtime_error("no random bytes");
}

std::string SignInFormGuard::cookieFor(const Request& request) const {
    std::string cookie = cookieValue(request.header("cookie"), kSignInCookie);
    return wellFormedCookie(cookie) ? cookie : randomPassword(kCookieLength);
}

std::string SignInFormGuard::sign(const std::string& cookie, const std::string& redirectURI, const std::string& state,
                                  std::int64_t expiresAt) const {
    // Each part is length-prefixed, so no two different forms sign the same text.
    std::string text;
    for (const std::string& part : {cookie, redirectURI, state, std::to_string(expiresAt)}) {
        // For example, cookie "ab", redirect "x", empty state and expiry 17 give the text
        // "2:ab;1:x;0:;2:17;".
        text += std::to_string(part.size()) + ":" + part + ";";
    }
    unsigned char mac[32];
    unsigned int size = sizeof mac;
    HMAC(EVP_sha256(), key_.data(), static_cast<int>(key_.size()), reinterpret_cast<const unsigned char*>(text.data()),
         text.size(), mac, &size);
    return hex(mac, size);
}

SignInFormFields SignInFormGuard::issue(const std::string& cookie, const std::string& redirectURI,
                                        const std::string& state) const {
    // expiresAt is the clock's current unix second plus the lifetime.
    std::int64_t expiresAt = clock_() + lifetime_.count();
    return SignInFormFields{redirectURI, state, expiresAt, sign(cookie, redirectURI, state, expiresAt)};
}

std::optional<SignInFormFields> SignInFormGuard::verify(const Request& request,
                                                        const std::map<std::string, std::string>& form) const {
    // Browsers name the page a post came from; it must be this service's own.
    std::string origin = request.header("origin");
    if (!origin.empty() && origin != "https://" + request.header("host")) return std::nullopt;
    std::string site = request.header("sec-fetch-site");
    if (!site.empty() && site != "same-origin") return std::nullopt;

    std::string cookie = cookieValue(request.header("cookie"), kSignInCookie);
    // The cookie is checked before any MAC is computed, so a post without a proper cookie never
    // reaches sign.
    if (!wellFormedCookie(cookie)) return std::nullopt;
    auto field = [&form](const char* name) {
        auto it = form.find(name);
        return it == form.end() ? std::string() : it->second;
    };
    // Missing form fields become empty strings. They still go into the MAC, so they pass only if
    // the form was issued with them empty.
    SignInFormFields fields{field("redirect_uri"), field("state"), 0, field("csrf_token")};
    std::string expires = field("expires");
    // At most twelve plain digits keeps stoll from overflowing and rejects signs.
    if (expires.empty() || expires.size() > 12 || expires.find_first_not_of("0123456789") != std::string::npos) {
        return std::nullopt;
    }
    fields.expiresAt = std::stoll(expires);
    // A genuine but expired form still passes here, so the caller can tell it apart through
    // expired().
    if (!sameText(fields.token, sign(cookie, fields.redirectURI, fields.state, fields.expiresAt))) return std::nullopt;
    return fields;
}

std::string SignInFormGuard::setCookieHeader(const std::string& cookie) const {
    // Max-Age equals the form lifetime, so the cookie lasts as long as a newly issued form.
    return std::string(kSignInCookie) + "=" + cookie + "; Path=/; Secure; HttpOnly; SameSite=Strict; Max-Age=" +
           std::to_string(lifetime_.count());
}

}  // namespace tarnwickd
