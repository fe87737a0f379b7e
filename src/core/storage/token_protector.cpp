/*
 * Seals and opens token values with keys fetched once from the SecretKeyStore and then cached;
 * protect always seals with the first key, unprotect tries every key in turn, and unprotect hands
 * back a value without the prefix unchanged.
 */
#include "core/storage/token_protector.h"

#include "core/crypto/crypto.h"
#include "core/text.h"

namespace tarnwick {

namespace {
constexpr std::string_view kPrefix = "tw1:";
}

bool TokenProtector::isProtected(std::string_view stored) { return text::startsWith(stored, kPrefix); }

Result<std::vector<std::string>> TokenProtector::keys() {
    std::lock_guard lock(mu_);
    // Only a successful, non-empty load is cached, so a failed load is tried again on the next
    // call.
    if (!keys_) {
        auto loaded = store_->loadOrCreateKeys();
        if (!loaded) return loaded.error();
        if (loaded->empty()) return makeError("no token key");
        keys_ = std::move(*loaded);
    }
    return *keys_;
}

Result<std::string> TokenProtector::protect(std::string_view plain) {
    if (plain.empty()) return std::string();
    auto all = keys();
    if (!all) return wrapError("protect token", all.error());
    // The first key is the one new values are sealed with; in this file the other keys are only
    // used for opening.
    auto sealed = crypto::aesGcmSeal(all->front(), plain);
    if (!sealed) return wrapError("protect token", sealed.error());
    return std::string(kPrefix) + crypto::base64Encode(*sealed);
}

Result<std::string> TokenProtector::unprotect(std::string_view stored) {
    if (!isProtected(stored)) return std::string(stored);
    auto all = keys();
    if (!all) return wrapError("unprotect token", all.error());
    auto sealed = crypto::base64Decode(stored.substr(kPrefix.size()));
    if (!sealed) return wrapError("unprotect token", sealed.error());
    // The value may come from a run that had only one of the user's keys at hand.
    std::optional<Error> failure;
    for (const auto& key : *all) {
        auto plain = crypto::aesGcmOpen(key, *sealed);
        if (plain) return plain;
        // keys() never returns an empty list, so the loop runs at least once and failure is always
        // set when it ends.
        if (!failure) failure = plain.error();
    }
    return wrapError("unprotect token", *failure);
}

}  // namespace tarnwick
