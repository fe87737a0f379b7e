#pragma once
// One-time codes of the browser sign-in. A code is bound to the account it signs in, the loopback address it was
// sent to and the state the application gave (empty when it gave none); it is redeemed once, within five minutes,
// and only with the same address and state, so a code that reaches another sign-in of the application (one it did
// not start) is refused. The book holds at most `maxCodes`; the oldest go first.

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace tarnwickd {

class BrowserSignInCodes {
public:
    explicit BrowserSignInCodes(std::size_t maxCodes = 10000) : maxCodes_(maxCodes) {}

    std::string issue(std::int64_t userId, const std::string& redirectURI, const std::string& state);
    // The user the code was issued for; the code is spent either way.
    std::optional<std::int64_t> redeem(const std::string& code, const std::string& redirectURI, const std::string& state);

private:
    struct Pending {
        std::int64_t userId = 0;
        std::string redirectURI;
        std::string state;
        std::int64_t expiresAt = 0;
    };

    std::size_t maxCodes_;
    std::mutex mu_;
    std::map<std::string, Pending> codes_;
};

}  // namespace tarnwickd
