#include "core/crypto/crypto.h"
#include "core/file_io.h"
#include "platform/secret_key_store.h"

#include <mutex>

namespace tarnwick {

namespace {

class KeyFileStore final : public SecretKeyStore {
public:
    explicit KeyFileStore(std::filesystem::path keyFile) : keyFile_(std::move(keyFile)) {}

    Result<std::string> loadOrCreateKey() override {
        std::lock_guard lock(mu_);
        auto existing = fileio::readFileIfExists(keyFile_, fileio::kSmallFileLimit);
        if (!existing) return wrapError("read key file", existing.error());
        if (existing.value()) {
            auto key = crypto::base64Decode(text(**existing));
            if (!key || key->size() != crypto::kAesKeySize) return makeError("key file " + keyFile_.string() + " is damaged");
            return std::string(std::move(*key));
        }
        auto dir = fileio::createDirectories(keyFile_.parent_path(), std::filesystem::perms::owner_all);
        if (!dir) return wrapError("create key folder", dir.error());
        std::string key = crypto::randomBytes(crypto::kAesKeySize);
        if (auto failure = fileio::writeFileAtomic(keyFile_, crypto::base64Encode(key) + "\n",
                                                   std::filesystem::perms::owner_read | std::filesystem::perms::owner_write)) {
            return wrapError("write key file", failure->cause);
        }
        return key;
    }

private:
    static std::string text(const std::string& content) {
        auto end = content.find_last_not_of(" \r\n\t");
        return end == std::string::npos ? std::string() : content.substr(0, end + 1);
    }

    std::filesystem::path keyFile_;
    std::mutex mu_;
};

}  // namespace

std::shared_ptr<SecretKeyStore> makeKeyFileStore(std::filesystem::path keyFile) {
    return std::make_shared<KeyFileStore>(std::move(keyFile));
}

}  // namespace tarnwick
