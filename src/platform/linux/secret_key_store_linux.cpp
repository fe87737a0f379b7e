#include "core/crypto/crypto.h"
#include "core/log.h"
#include "core/shared_library.h"
#include "core/thread_entry.h"
#include "platform/secret_key_store.h"

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <system_error>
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
    try {
        std::thread([shared, call]() mutable {
            // A call that fails by an exception gives no answer, like one that hangs.
            (void)runCaught("secret service call", [&] {
                Value value = call();
                std::lock_guard lock(shared->mu);
                shared->value = std::move(value);
                shared->done.notify_all();
            });
        }).detach();
    } catch (const std::system_error& e) {
        logf("[STORAGE] No thread for the secret service call: {}", e.what());
        return std::nullopt;
    }
    std::unique_lock lock(shared->mu);
    if (!shared->done.wait_for(lock, deadline, [&] { return shared->value.has_value(); })) return std::nullopt;
    return shared->value;
}

// The four calls this store makes, looked up in libsecret when a session bus is there (see shared_library.h).
struct SecretLibrary {
    decltype(&::secret_password_lookup_sync) lookup = nullptr;
    decltype(&::secret_password_store_sync) store = nullptr;
    decltype(&::secret_password_free) free = nullptr;
    decltype(&::g_error_free) errorFree = nullptr;

    static Result<SecretLibrary> load() {
        auto library = SharedLibrary::open("libsecret-1.so.0");
        if (!library) return library.error();
        SecretLibrary secret;
        for (auto bound : {library->bind("secret_password_lookup_sync", secret.lookup),
                           library->bind("secret_password_store_sync", secret.store),
                           library->bind("secret_password_free", secret.free),
                           library->bind("g_error_free", secret.errorFree)}) {
            if (!bound) return bound.error();
        }
        return secret;
    }
};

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

// The key in the desktop's secret service. A lookup that fails (a locked or broken keyring, no answer in time) is
// a problem, never "empty": storing a new key then would replace the one that protected the stored tokens.
class SecretServicePlace final : public KeyPlace {
public:
    std::string name() const override { return "the secret service"; }

    Lookup lookup() override {
        auto library = SecretLibrary::load();
        if (!library) return {std::nullopt, wrapError("secret service unavailable", library.error())};
        const SecretLibrary secret = *library;
        struct Answer {
            std::optional<std::string> value;
            std::optional<std::string> error;
        };
        auto answer = withDeadline(
            [secret] {
                GError* error = nullptr;
                gchar* value = secret.lookup(keySchema(), nullptr, &error, "purpose", "tarnwick-token-key", nullptr);
                Answer out;
                if (value) out.value = std::string(value);
                if (value) secret.free(value);
                if (error) {
                    out.error = error->message ? std::string(error->message) : std::string("lookup failed");
                    secret.errorFree(error);
                }
                return out;
            },
            kDeadline);
        if (!answer) return {std::nullopt, makeError("the secret service did not answer in time")};
        if (answer->error) return {std::nullopt, errorf("secret service lookup: {}", *answer->error)};
        if (!answer->value) return {};
        auto key = crypto::base64Decode(*answer->value);
        if (!key || key->size() != crypto::kAesKeySize) {
            return {std::nullopt, makeError("the secret service holds a damaged token key")};
        }
        return {std::string(std::move(*key)), std::nullopt};
    }

    Status store(const std::string& key) override {
        auto library = SecretLibrary::load();
        if (!library) return wrapError("secret service unavailable", library.error());
        const SecretLibrary secret = *library;
        std::string encoded = crypto::base64Encode(key);
        auto saved = withDeadline(
            [secret, encoded] {
                GError* error = nullptr;
                gboolean ok = secret.store(keySchema(), SECRET_COLLECTION_DEFAULT, "Tarnwick token key", encoded.c_str(),
                                           nullptr, &error, "purpose", "tarnwick-token-key", nullptr);
                if (error) secret.errorFree(error);
                return ok == TRUE;
            },
            kDeadline);
        if (!saved) return makeError("the secret service did not answer in time");
        if (!*saved) return makeError("the secret service refused the key");
        return {};
    }

private:
    static constexpr auto kDeadline = std::chrono::seconds(3);
};

}  // namespace
#endif

std::shared_ptr<SecretKeyStore> makeDefaultSecretKeyStore(std::filesystem::path keyFile) {
    auto file = makeKeyFilePlace(std::move(keyFile));
#ifdef TARNWICK_HAVE_LIBSECRET
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (bus && *bus) return makeKeyStore(std::make_shared<SecretServicePlace>(), file);
#endif
    return makeKeyStore(file, nullptr);
}

}  // namespace tarnwick
