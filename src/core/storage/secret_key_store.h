#pragma once
// Where the per-user keys that protect stored tokens live. The platform decides the places (the desktop's secret
// service, a key file); storage only asks for the keys.

#include "core/result.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarnwick {

class SecretKeyStore {
public:
    virtual ~SecretKeyStore() = default;
    // The user's keys (32 bytes each): first the one that protects new values, then every other key that may have
    // protected a stored value. A key is made on first use only where no key is kept, so a key that protected
    // stored values is never replaced.
    virtual Result<std::vector<std::string>> loadOrCreateKeys() = 0;
};

// One place a key may be kept.
class KeyPlace {
public:
    // Neither a key nor a problem: the place is empty and may take a new key.
    struct Lookup {
        std::optional<std::string> key;
        std::optional<Error> problem;  // could not be asked, or holds something that is not a key
    };

    virtual ~KeyPlace() = default;
    virtual std::string name() const = 0;
    virtual Lookup lookup() = 0;
    // Keeps a new key; fails rather than replace anything that is there.
    virtual Status store(const std::string& key) = 0;
};

// The keys of two places. A new key goes to `preferred` (the desktop's secret service) when it is reachable and
// empty, else to `fallback` (a key file). The fallback's key protects new values whenever it has one, because it
// can be read where the preferred place cannot (a session without the secret service); values protected by the
// preferred key are still read. A place that could not be asked or holds something unreadable is never written.
// `fallback` may be null.
std::shared_ptr<SecretKeyStore> makeKeyStore(std::shared_ptr<KeyPlace> preferred, std::shared_ptr<KeyPlace> fallback);

}  // namespace tarnwick
