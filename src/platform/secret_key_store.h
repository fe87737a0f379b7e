#pragma once
// The platform's key stores for stored tokens: the desktop's secret service when there is one, else a file only
// the user can read.

#include "core/storage/secret_key_store.h"

#include <filesystem>
#include <memory>
#include <string>

namespace tarnwick {

// A 0600 key file (in a folder made 0700), as a place for a key and as a store of its own.
std::shared_ptr<KeyPlace> makeKeyFilePlace(std::filesystem::path keyFile);
std::shared_ptr<SecretKeyStore> makeKeyFileStore(std::filesystem::path keyFile);

// The platform's choice: the secret service over the session bus when there is one, with the key file beside it
// (makeKeyStore's rules); else the key file alone.
std::shared_ptr<SecretKeyStore> makeDefaultSecretKeyStore(std::filesystem::path keyFile);

}  // namespace tarnwick
