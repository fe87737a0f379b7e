#pragma once
// Where the per-user key that protects stored tokens lives. The platform decides (the desktop's secret service, a
// key file); storage only asks for the key.

#include "core/result.h"

#include <string>

namespace tarnwick {

class SecretKeyStore {
public:
    virtual ~SecretKeyStore() = default;
    // The user's key (32 bytes), made and stored on first use.
    virtual Result<std::string> loadOrCreateKey() = 0;
};

}  // namespace tarnwick
