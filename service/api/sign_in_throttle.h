#pragma once
// Failed sign-ins, counted per account and per address. Once `failuresPerAccount` sign-ins for one account (or
// `failuresPerAddress` from one address) have failed within `lockTime`, it is locked for `lockTime`: every sign-in
// for that account (from that address) is refused, with the right password too, until the lock ends. Unknown
// e-mail addresses are counted like accounts, so a lock tells nothing about which addresses are registered. An IPv6
// address counts by its /64, the block one subscriber holds. A success forgets the account's failures, not the
// address's. The tables are bounded: past `maxEntries`, ended entries go first, then the oldest.

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <string>

namespace tarnwickd {

struct SignInLimits {
    int failuresPerAccount = 10;
    int failuresPerAddress = 50;
    std::chrono::seconds lockTime{15 * 60};
    std::size_t maxEntries = 100000;  // per table
};

class SignInThrottle {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    explicit SignInThrottle(SignInLimits limits, Clock clock = [] { return std::chrono::steady_clock::now(); });

    // How much longer sign-ins for `account` from `address` are refused; zero when they may be tried.
    std::chrono::seconds lockedFor(const std::string& account, const std::string& address);
    void failed(const std::string& account, const std::string& address);
    void succeeded(const std::string& account);

private:
    using Time = std::chrono::steady_clock::time_point;
    struct Entry {
        int failures = 0;
        Time firstFailure{};
        Time lockedUntil{};
    };
    class Table {
    public:
        Table(int limit, std::size_t maxEntries) : limit_(limit), maxEntries_(maxEntries) {}
        std::chrono::steady_clock::duration remaining(const std::string& key, Time now) const;
        void fail(const std::string& key, Time now, std::chrono::seconds lockTime);
        void forget(const std::string& key) { entries_.erase(key); }

    private:
        void makeRoom(Time now, std::chrono::seconds lockTime);

        int limit_;
        std::size_t maxEntries_;
        std::map<std::string, Entry> entries_;
    };

    SignInLimits limits_;
    Clock clock_;
    std::mutex mu_;
    Table accounts_;
    Table addresses_;
};

// The key an e-mail address counts under: ASCII letters lower-cased, as the account table compares them.
std::string accountKey(const std::string& email);
// The key a peer address counts under: an IPv4 address itself, an IPv6 address its /64.
std::string addressKey(const std::string& address);

}  // namespace tarnwickd
