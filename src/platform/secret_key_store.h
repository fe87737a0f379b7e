#pragma once
// The platform's key stores for stored tokens: the desktop's secret service when there is one, else a file only
// the user can read.

#include "core/storage/secret_key_store.h"

#include <filesystem>
#include <memory>
#include <string>

namespace tarnwick {

// A 0600 key file (the folder is 0700).
std::shared_ptr<SecretKeyStore> makeKeyFileStore(std::filesystem::path keyFile);

// The platform's choice: the secret service over the session bus when reachable, else the key file.
std::shared_ptr<SecretKeyStore> makeDefaultSecretKeyStore(std::filesystem::path keyFile);

}  // namespace tarnwick
