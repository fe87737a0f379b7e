#pragma once
// Protects token values at rest: AES-256-GCM with the user's key, written as "tw1:" followed by base64. A value
// without the prefix is a plain value from an older file and is read as it is. A protected value is opened with
// whichever of the user's keys opens it (the secret service's or the key file's).

#include "core/storage/secret_key_store.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

class TokenProtector {
public:
    explicit TokenProtector(std::shared_ptr<SecretKeyStore> keys) : store_(std::move(keys)) {}

    // Empty stays empty, so an absent token does not need the key.
    Result<std::string> protect(std::string_view plain);
    Result<std::string> unprotect(std::string_view stored);

    static bool isProtected(std::string_view stored);

private:
    Result<std::vector<std::string>> keys();

    std::shared_ptr<SecretKeyStore> store_;
    std::mutex mu_;
    std::optional<std::vector<std::string>> keys_;
};

}  // namespace tarnwick
