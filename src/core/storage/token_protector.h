#pragma once
// Protects token values at rest: AES-256-GCM with the user's key, written as "tw1:" followed by base64. A value
// without the prefix is a plain value from an older file and is read as it is.

#include "core/storage/secret_key_store.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace tarnwick {

class TokenProtector {
public:
    explicit TokenProtector(std::shared_ptr<SecretKeyStore> keys) : keys_(std::move(keys)) {}

    // Empty stays empty, so an absent token does not need the key.
    Result<std::string> protect(std::string_view plain);
    Result<std::string> unprotect(std::string_view stored);

    static bool isProtected(std::string_view stored);

private:
    Result<std::string> key();

    std::shared_ptr<SecretKeyStore> keys_;
    std::mutex mu_;
    std::optional<std::string> key_;
};

}  // namespace tarnwick
