#include "core/crypto/crypto.h"
#include "core/log.h"
#include "platform/secret_key_store.h"

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <thread>

#ifdef TARNWICK_HAVE_LIBSECRET
#include <libsecret/secret.h>
#endif

namespace tarnwick {

#ifdef TARNWICK_HAVE_LIBSECRET
namespace {

// A call to the secret service may hang when the service is activatable but broken; every call gets a deadline
// and runs on a thread of its own that is left to finish by itself when it does not answer in time.
template <typename Call>
std::optional<std::invoke_result_t<Call>> withDeadline(Call call, std::chrono::milliseconds deadline) {
    using Value = std::invoke_result_t<Call>;
    struct Shared {
        std::mutex mu;
        std::condition_variable done;
        std::optional<Value> value;
    };
    auto shared = std::make_shared<Shared>();
    std::thread([shared, call]() mutable {
        Value value = call();
        std::lock_guard lock(shared->mu);
        shared->value = std::move(value);
        shared->done.notify_all();
    }).detach();
    std::unique_lock lock(shared->mu);
    if (!shared->done.wait_for(lock, deadline, [&] { return shared->value.has_value(); })) return std::nullopt;
    return shared->value;
}

const SecretSchema* keySchema() {
    static const SecretSchema schema = [] {
        SecretSchema s{};
        s.name = "net.tarnwick.TokenKey";
        s.flags = SECRET_SCHEMA_NONE;
        s.attributes[0].name = "purpose";
        s.attributes[0].type = SECRET_SCHEMA_ATTRIBUTE_STRING;
        return s;
    }();
    return &schema;
}

// The key lives in the desktop's secret service; the key file remains the fallback (and wins when it already
// exists, so a key made without a session bus keeps working).
class SecretServiceStore final : public SecretKeyStore {
public:
    explicit SecretServiceStore(std::shared_ptr<SecretKeyStore> fallback, std::filesystem::path keyFile)
        : fallback_(std::move(fallback)), keyFile_(std::move(keyFile)) {}

    Result<std::string> loadOrCreateKey() override {
        constexpr auto kDeadline = std::chrono::seconds(3);
        auto stored = withDeadline(
            [] {
                GError* error = nullptr;
                gchar* value = secret_password_lookup_sync(keySchema(), nullptr, &error, "purpose", "tarnwick-token-key",
                                                           nullptr);
                std::optional<std::string> out;
                if (value) out = std::string(value);
                if (value) secret_password_free(value);
                if (error) g_error_free(error);
                return out;
            },
            kDeadline);
        if (stored && *stored) {
            auto key = crypto::base64Decode(**stored);
            if (key && key->size() == crypto::kAesKeySize) return std::string(std::move(*key));
        }
        std::error_code ec;
        if (!stored || std::filesystem::exists(keyFile_, ec)) return fallback_->loadOrCreateKey();

        std::string key = crypto::randomBytes(crypto::kAesKeySize);
        std::string encoded = crypto::base64Encode(key);
        auto saved = withDeadline(
            [encoded] {
                GError* error = nullptr;
                gboolean ok = secret_password_store_sync(keySchema(), SECRET_COLLECTION_DEFAULT, "Tarnwick token key",
                                                         encoded.c_str(), nullptr, &error, "purpose",
                                                         "tarnwick-token-key", nullptr);
                if (error) g_error_free(error);
                return ok == TRUE;
            },
            kDeadline);
        if (saved && *saved) return key;
        logf("[STORAGE] Secret service unavailable; keeping the token key in {}", keyFile_.string());
        return fallback_->loadOrCreateKey();
    }

private:
    std::shared_ptr<SecretKeyStore> fallback_;
    std::filesystem::path keyFile_;
};

}  // namespace
#endif

std::shared_ptr<SecretKeyStore> makeDefaultSecretKeyStore(std::filesystem::path keyFile) {
    auto file = makeKeyFileStore(keyFile);
#ifdef TARNWICK_HAVE_LIBSECRET
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (bus && *bus) return std::make_shared<SecretServiceStore>(file, std::move(keyFile));
#endif
    return file;
}

}  // namespace tarnwick
