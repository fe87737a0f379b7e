#include "core/storage/token_protector.h"

#include "core/crypto/crypto.h"
#include "core/text.h"

namespace tarnwick {

namespace {
constexpr std::string_view kPrefix = "tw1:";
}

bool TokenProtector::isProtected(std::string_view stored) { return text::startsWith(stored, kPrefix); }

Result<std::string> TokenProtector::key() {
    std::lock_guard lock(mu_);
    if (!key_) {
        auto loaded = keys_->loadOrCreateKey();
        if (!loaded) return loaded.error();
        key_ = std::move(*loaded);
    }
    return *key_;
}

Result<std::string> TokenProtector::protect(std::string_view plain) {
    if (plain.empty()) return std::string();
    auto k = key();
    if (!k) return wrapError("protect token", k.error());
    auto sealed = crypto::aesGcmSeal(*k, plain);
    if (!sealed) return wrapError("protect token", sealed.error());
    return std::string(kPrefix) + crypto::base64Encode(*sealed);
}

Result<std::string> TokenProtector::unprotect(std::string_view stored) {
    if (!isProtected(stored)) return std::string(stored);
    auto k = key();
    if (!k) return wrapError("unprotect token", k.error());
    auto sealed = crypto::base64Decode(stored.substr(kPrefix.size()));
    if (!sealed) return wrapError("unprotect token", sealed.error());
    auto plain = crypto::aesGcmOpen(*k, *sealed);
    if (!plain) return wrapError("unprotect token", plain.error());
    return plain;
}

}  // namespace tarnwick
