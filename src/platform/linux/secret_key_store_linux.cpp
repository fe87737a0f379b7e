#include "platform/secret_key_store.h"

namespace tarnwick {

std::shared_ptr<SecretKeyStore> makeDefaultSecretKeyStore(std::filesystem::path keyFile) {
    return makeKeyFileStore(std::move(keyFile));
}

}  // namespace tarnwick
