#pragma once
// The secret that lets the interface's page in: made at each start, handed to the page once in its first
// address, then carried by a cookie. Whoever has it can call every operation, so it never reaches a log.

#include <string>
#include <string_view>

namespace tarnwick::bridge {

class BridgeSecret {
public:
    // 32 random bytes from OpenSSL, as 64 hex digits (safe in a URL and a cookie as they are).
    static BridgeSecret generate();

    const std::string& value() const { return value_; }
    // Compared in constant time, so the time of a refusal tells nothing about the secret.
    bool matches(std::string_view candidate) const;

private:
    explicit BridgeSecret(std::string value) : value_(std::move(value)) {}
    std::string value_;
};

}  // namespace tarnwick::bridge
