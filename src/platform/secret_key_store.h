#pragma once
// Where the per-user key that protects stored tokens lives: the desktop's secret service when there is one,
// else a file only the user can read.

#include "core/result.h"

#include <filesystem>
#include <memory>
#include <string>

namespace tarnwick {

class SecretKeyStore {
public:
    virtual ~SecretKeyStore() = default;
    // The user's key (32 bytes), made and stored on first use.
    virtual Result<std::string> loadOrCreateKey() = 0;
};

// A 0600 key file (the folder is 0700).
std::shared_ptr<SecretKeyStore> makeKeyFileStore(std::filesystem::path keyFile);

// The platform's choice: the secret service over the session bus when reachable, else the key file.
std::shared_ptr<SecretKeyStore> makeDefaultSecretKeyStore(std::filesystem::path keyFile);

}  // namespace tarnwick
