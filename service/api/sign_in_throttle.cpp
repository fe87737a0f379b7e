/*
 * Keeps two bounded tables of failed sign-ins, one keyed by lower-cased e-mail and one by peer
 * address, behind one mutex. lockedFor takes the longer of the two locks, failed counts a failure
 * in both tables, and succeeded clears only the account entry. Each call reads the injected clock
 * once, so tests can drive time.
 */
#include "api/sign_in_throttle.h"

#include <boost/asio/ip/address.hpp>

#include <algorithm>
#include <cctype>

namespace tarnwickd {

std::string accountKey(const std::string& email) {
    std::string key = email;
    for (auto& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return key;
}

// An IPv4 address, or text that does not parse, is its own key; an IPv6 address keeps only its
// first eight bytes, so 2001:db8::1 and 2001:db8::ffff both become "2001:db8::/64".
std::string addressKey(const std::string& address) {
    boost::system::error_code ec;
    auto parsed = boost::asio::ip::make_address(address, ec);
    if (ec || !parsed.is_v6()) return address;
    auto bytes = parsed.to_v6().to_bytes();
    std::fill(bytes.begin() + 8, bytes.end(), 0);
    return boost::asio::ip::address_v6(bytes).to_string() + "/64";
}

SignInThrottle::SignInThrottle(SignInLimits limits, Clock clock)
    : limits_(limits),
      clock_(std::move(clock)),
      accounts_(limits.failuresPerAccount, limits.maxEntries),
      addresses_(limits.failuresPerAddress, limits.maxEntries) {}

std::chrono::seconds SignInThrottle::lockedFor(const std::string& account, const std::string& address) {
    std::lock_guard lock(mu_);
    Time now = clock_();
    // Either table alone can lock; a missing or ended entry counts as zero.
    auto left = std::max(accounts_.remaining(accountKey(account), now), addresses_.remaining(addressKey(address), now));
    // Rounded up: a client that waits this long finds the lock ended.
    return std::chrono::ceil<std::chrono::seconds>(left);
}

void SignInThrottle::failed(const std::string& account, const std::string& address) {
    std::lock_guard lock(mu_);
    Time now = clock_();
    accounts_.fail(accountKey(account), now, limits_.lockTime);
    addresses_.fail(addressKey(address), now, limits_.lockTime);
}

void SignInThrottle::succeeded(const std::string& account) {
    std::lock_guard lock(mu_);
    accounts_.forget(accountKey(account));
}

std::chrono::steady_clock::duration SignInThrottle::Table::remaining(const std::string& key, Time now) const {
    auto it = entries_.find(key);
    if (it == entries_.end() || it->second.lockedUntil <= now) return {};
    return it->second.lockedUntil - now;
}

void SignInThrottle::Table::fail(const std::string& key, Time now, std::chrono::seconds lockTime) {
    if (!entries_.contains(key)) makeRoom(now, lockTime);
    Entry& entry = entries_[key];
    // A counting window starts at the first failure and lasts lockTime; a failure after the window
    // has ended starts the count again from one.
    if (entry.failures == 0 || now - entry.firstFailure >= lockTime) {
        entry.failures = 0;
        entry.firstFailure = now;
    }
    // With a limit of 10, the tenth failure inside the window sets the lock and resets the count,
    // so counting after the lock starts afresh.
    if (++entry.failures >= limit_) {
        entry.lockedUntil = now + lockTime;
        entry.failures = 0;
    }
}

void SignInThrottle::Table::makeRoom(Time now, std::chrono::seconds lockTime) {
    // Room is made only when a new key would be added to a full table.
    if (entries_.size() < maxEntries_) return;
    std::erase_if(entries_, [&](const auto& item) {
        const Entry& e = item.second;
        // First drops the entries that are neither locked nor inside a counting window.
        return e.lockedUntil <= now && (e.failures == 0 || now - e.firstFailure >= lockTime);
    });
    while (entries_.size() >= maxEntries_) {
        auto oldest = std::min_element(entries_.begin(), entries_.end(), [](const auto& a, const auto& b) {
            // If the table is still full, evicts one entry at a time, picking the one whose later
            // time (window start or lock end) is earliest.
            return std::max(a.second.firstFailure, a.second.lockedUntil) < std::max(b.second.firstFailure, b.second.lockedUntil);
        });
        entries_.erase(oldest);
    }
}

}  // namespace tarnwickd
