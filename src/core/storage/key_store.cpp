/*
 * Combines a preferred and an optional fallback key place into one SecretKeyStore. A call looks up
 * both places and returns every key found. Only when neither holds a key does it generate a fresh
 * AES key and store it in the first place that answered without a problem. The mutex serialises
 * calls within this process, and a race with another process is settled by reading the place again
 * after a failed store.
 */
#include "core/crypto/crypto.h"
#include "core/log.h"
#include "core/storage/secret_key_store.h"

#include <algorithm>
#include <mutex>

namespace tarnwick {

namespace {

class TwoPlaceKeyStore final : public SecretKeyStore {
public:
    TwoPlaceKeyStore(std::shared_ptr<KeyPlace> preferred, std::shared_ptr<KeyPlace> fallback)
        : preferred_(std::move(preferred)), fallback_(std::move(fallback)) {}

    Result<std::vector<std::string>> loadOrCreateKeys() override {
        std::lock_guard lock(mu_);
        KeyPlace::Lookup preferred = look(*preferred_);
        KeyPlace::Lookup fallback = fallback_ ? look(*fallback_) : KeyPlace::Lookup{};

        std::vector<std::string> keys;
        // Fallback is visited first so its key, when present, leads the list and protects new
        // values. The find skips a key already taken, so two equal keys yield one entry.
        for (const auto* found : {&fallback.key, &preferred.key}) {
            if (*found && std::find(keys.begin(), keys.end(), **found) == keys.end()) keys.push_back(**found);
        }
        if (!keys.empty()) return keys;

        // No key anywhere: make one, in a place that answered that it is empty.
        std::vector<std::string> refusals;
        // Preferred is tried before fallback, and a null fallback is skipped.
        for (auto [place, lookup] : {std::pair{preferred_.get(), &preferred}, std::pair{fallback_.get(), &fallback}}) {
            if (!place) continue;
            if (lookup->problem) {
                refusals.push_back(fmt::format("{}: {}", place->name(), lookup->problem->message));
                continue;
            }
            std::string key = crypto::randomBytes(crypto::kAesKeySize);
            if (auto stored = place->store(key); !stored) {
                // Another process of the user may have kept its key there a moment ago: that one serves both.
                if (auto again = place->lookup(); again.key) return std::vector<std::string>{std::move(*again.key)};
                logf("[STORAGE] Token key not kept in {}: {}", place->name(), stored.errorText());
                refusals.push_back(fmt::format("{}: {}", place->name(), stored.errorText()));
                continue;
            }
            logf("[STORAGE] New token key kept in {}", place->name());
            return std::vector<std::string>{std::move(key)};
        }
        // Each non-null place that did not return added one reason, joined with "; ", so the error
        // names every place and why it was refused.
        std::string why;
        for (const auto& refusal : refusals) why += (why.empty() ? "" : "; ") + refusal;
        return errorf("no place for the token key ({})", why);
    }

private:
    static KeyPlace::Lookup look(KeyPlace& place) {
        auto lookup = place.lookup();
        if (lookup.problem) logf("[STORAGE] Token key in {} not read: {}", place.name(), lookup.problem->message);
        return lookup;
    }

    std::shared_ptr<KeyPlace> preferred_;
    std::shared_ptr<KeyPlace> fallback_;
    std::mutex mu_;
};

}  // namespace

std::shared_ptr<SecretKeyStore> makeKeyStore(std::shared_ptr<KeyPlace> preferred, std::shared_ptr<KeyPlace> fallback) {
    return std::make_shared<TwoPlaceKeyStore>(std::move(preferred), std::move(fallback));
}

}  // namespace tarnwick
