/*
 * Issues and redeems the one-time browser sign-in codes under one mutex, pruning expired entries
 * on every issue.
 */
#include "api/browser_sign_in_codes.h"

#include "store/password_hash.h"
#include "store/tokens.h"

#include <algorithm>

namespace tarnwickd {

namespace {
constexpr std::int64_t kCodeLifetime = 5 * 60;
}  // namespace

std::string BrowserSignInCodes::issue(std::int64_t userId, const std::string& redirectURI, const std::string& state) {
    // The code is drawn before the lock is taken, so the mutex is held only for the map work.
    std::string code = randomPassword(32);
    std::lock_guard lock(mu_);
    std::int64_t now = unixNow();
    // Expired codes go first. Then, while the book is full, the entry with the earliest expiry is
    // evicted; it is also the oldest, since every code gets the same lifetime.
    std::erase_if(codes_, [now](const auto& entry) { return entry.second.expiresAt <= now; });
    while (codes_.size() >= maxCodes_) {
        codes_.erase(std::min_element(codes_.begin(), codes_.end(), [](const auto& a, const auto& b) {
            return a.second.expiresAt < b.second.expiresAt;
        }));
    }
    codes_[code] = Pending{userId, redirectURI, state, now + kCodeLifetime};
    return code;
}

std::optional<std::int64_t> BrowserSignInCodes::redeem(const std::string& code, const std::string& redirectURI,
                                                       const std::string& state) {
    std::lock_guard lock(mu_);
    auto it = codes_.find(code);
    if (it == codes_.end()) return std::nullopt;
    // The entry is copied and erased before it is checked, so a wrong address, a wrong state or
    // expiry also spends the code.
    Pending pending = it->second;
    codes_.erase(it);
    if (pending.expiresAt <= unixNow() || pending.redirectURI != redirectURI || pending.state != state) return std::nullopt;
    return pending.userId;
}

}  // namespace tarnwickd
