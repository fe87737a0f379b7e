/*
 * Keeps the secret key in a file as one base64 line: lookup reads and checks it, store creates an
 * owner-only folder and writes the file readable and writable by its owner alone, and the two
 * factories offer it as a KeyPlace or as a store built on that place.
 */
#include "core/crypto/crypto.h"
#include "core/file_io.h"
#include "platform/secret_key_store.h"

namespace tarnwick {

namespace {

class KeyFilePlace final : public KeyPlace {
public:
    explicit KeyFilePlace(std::filesystem::path keyFile) : keyFile_(std::move(keyFile)) {}

    std::string name() const override { return "key file " + keyFile_.string(); }

    Lookup lookup() override {
        auto existing = fileio::readFileIfExists(keyFile_, fileio::kSmallFileLimit);
        if (!existing) return {std::nullopt, wrapError("read key file", existing.error())};
        // A missing file is not an error: the Lookup is empty, with neither key nor error.
        if (!existing.value()) return {};
        auto key = crypto::base64Decode(text(**existing));
        // Text that does not decode, or decodes to other than kAesKeySize bytes, is reported as
        // damaged rather than treated as absent.
        if (!key || key->size() != crypto::kAesKeySize) {
            return {std::nullopt, makeError("key file " + keyFile_.string() + " is damaged")};
        }
        return {std::string(std::move(*key)), std::nullopt};
    }

    Status store(const std::string& key) override {
        using std::filesystem::perms;
        auto dir = fileio::createDirectories(keyFile_.parent_path(), perms::owner_all);
        if (!dir) return wrapError("create key folder", dir.error());
        if (auto written = fileio::writeNewFile(keyFile_, crypto::base64Encode(key) + "\n",
                                                perms::owner_read | perms::owner_write);
            !written) {
            return wrapError("write key file", written.error());
        }
        return {};
    }

private:
    // Drops trailing whitespace only, such as the newline store writes; an all-whitespace file
    // gives an empty string.
    static std::string text(const std::string& content) {
        auto end = content.find_last_not_of(" \r\n\t");
        return end == std::string::npos ? std::string() : content.substr(0, end + 1);
    }

    std::filesystem::path keyFile_;
};

}  // namespace

std::shared_ptr<KeyPlace> makeKeyFilePlace(std::filesystem::path keyFile) {
    return std::make_shared<KeyFilePlace>(std::move(keyFile));
}

std::shared_ptr<SecretKeyStore> makeKeyFileStore(std::filesystem::path keyFile) {
    return makeKeyStore(makeKeyFilePlace(std::move(keyFile)), nullptr);
}

}  // namespace tarnwick
