#include "bridge/bridge_secret.h"

#include "core/crypto/crypto.h"

#include <openssl/crypto.h>

namespace tarnwick::bridge {

BridgeSecret BridgeSecret::generate() { return BridgeSecret(crypto::hexEncode(crypto::randomBytes(32))); }

bool BridgeSecret::matches(std::string_view candidate) const {
    // The length is public (always 64); only the contents are compared in constant time.
    if (candidate.size() != value_.size()) return false;
    return CRYPTO_memcmp(candidate.data(), value_.data(), value_.size()) == 0;
}

}  // namespace tarnwick::bridge
