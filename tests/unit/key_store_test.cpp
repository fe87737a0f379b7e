/*
 * These tests cover how the token key is chosen between a secret service and a key file.
 * FakeSecretService scripts the service's lookups, failures and races, while a real key file lives
 * in a temporary directory. For each starting situation the table test builds a TokenProtector
 * over makeKeyStore, opens a value sealed by an earlier run, seals a new one, and finds out which
 * key sealed it. A second protector then reads the new value the way the next process would. The
 * last test covers another process storing its key between this one's lookup and its store.
 */
#include "core/crypto/crypto.h"
#include "core/storage/secret_key_store.h"
#include "core/storage/token_protector.h"
#include "platform/secret_key_store.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

namespace fs = std::filesystem;

// The secret service as the key store sees it: what a lookup answers, and whether it takes a new key.
class FakeSecretService final : public KeyPlace {
public:
    // The key a lookup answers with; empty means the service holds none.
    std::optional<std::string> key;
    // When set, the lookup fails with this text whatever key is held.
    std::optional<std::string> problem;
    // Makes store fail without changing the key.
    bool refuses = false;
    std::optional<std::string> keptMeanwhile;  // another process's key, kept just before this one's store
    // Counts every store call, including failed ones, so the tests can tell whether the service
    // was ever offered a key.
    int stores = 0;

    std::string name() const override { return "the fake secret service"; }
    // A problem is checked before the key, so a locked or damaged service never reveals a key.
    Lookup lookup() override {
        if (problem) return {std::nullopt, makeError(*problem)};
        return {key, std::nullopt};
    }
    Status store(const std::string& value) override {
        ++stores;
        // The race is checked before refusal. The service ends up holding the other process's key,
        // and the caller gets an error it must recover from by looking again.
        if (keptMeanwhile) {
            key = keptMeanwhile;
            return makeError("an item is there already");
        }
        if (refuses) return makeError("refused");
        key = value;
        return {};
    }
};

// Two distinct keys of the AES key size, so whichever one opens a sealed value shows which key the
// store chose.
const std::string kServiceKey(crypto::kAesKeySize, 'S');
const std::string kFileKey(crypto::kAesKeySize, 'F');

std::string valueOr(const Result<std::string>& result, std::string fallback) {
    return result ? *result : fallback;
}

// Produces the same "tw1:" plus base64 form that protect returns, so unprotect can be tested on a
// value from an earlier run.
std::string sealWith(const std::string& key, std::string_view plain) {
    return "tw1:" + crypto::base64Encode(*crypto::aesGcmSeal(key, plain));
}

TEST(KeyStore, TheServiceAndTheKeyFileNeverLoseAStoredSignIn) {
    enum class Protects { ServiceKey, FileKey, NewServiceKey, NewFileKey, Nothing };
    struct Case {
        const char* name;
        std::optional<std::string> serviceKey;
        std::optional<std::string> serviceProblem;
        bool serviceRefuses;
        std::optional<std::string> fileContent;
        std::optional<std::string> sealedWith;  // the key of the value stored by an earlier run
        Protects protects;
    };
    // The key file's format: the key in base64, followed by a newline.
    const std::string fileText = crypto::base64Encode(kFileKey) + "\n";
    // When both keys exist the file's key seals new values, yet a value sealed earlier with either
    // key must still open. An existing service key is never replaced after a failed lookup; a new
    // file key is made instead. If the file is also damaged, nothing is sealed.
    const Case cases[] = {
        {"value from a run without the service, both keys there", kServiceKey, {}, false, fileText, kFileKey,
         Protects::FileKey},
        {"value from a run with the service, both keys there", kServiceKey, {}, false, fileText, kServiceKey,
         Protects::FileKey},
        {"only the service's key", kServiceKey, {}, false, {}, kServiceKey, Protects::ServiceKey},
        {"only the file's key; the service is not given one", {}, {}, false, fileText, kFileKey, Protects::FileKey},
        {"no key anywhere: the service gets one", {}, {}, false, {}, {}, Protects::NewServiceKey},
        {"locked keyring, no file: the service's key is not replaced", {}, "Cannot unlock the collection", false, {},
         {}, Protects::NewFileKey},
        {"damaged key in the service: not replaced", {}, "the secret service holds a damaged token key", false, {}, {},
         Protects::NewFileKey},
        {"the service refuses a new key", {}, {}, true, {}, {}, Protects::NewFileKey},
        {"locked keyring and a damaged file: nothing is written", {}, "Cannot unlock the collection", false,
         "not a key\n", {}, Protects::Nothing},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::TempDir dir;
        auto keyFile = dir / "tarnwick" / "secret.key";
        if (c.fileContent) testing::writeText(keyFile, *c.fileContent);
        auto service = std::make_shared<FakeSecretService>();
        service->key = c.serviceKey;
        service->problem = c.serviceProblem;
        service->refuses = c.serviceRefuses;
        TokenProtector protector(makeKeyStore(service, makeKeyFilePlace(keyFile)));

        if (c.sealedWith) {
            auto opened = protector.unprotect(sealWith(*c.sealedWith, "stored-token"));
            ASSERT_TRUE(opened) << opened.errorText();
            EXPECT_EQ(*opened, "stored-token");
        }
        auto sealed = protector.protect("new-token");
        if (c.protects == Protects::Nothing) {
            EXPECT_FALSE(sealed);
            EXPECT_EQ(service->stores, 0);
            EXPECT_EQ(testing::readText(keyFile), *c.fileContent);
            continue;
        }
        ASSERT_TRUE(sealed) << sealed.errorText();
        std::string expectedKey;
        switch (c.protects) {
            case Protects::ServiceKey: expectedKey = kServiceKey; break;
            case Protects::FileKey: expectedKey = kFileKey; break;
            case Protects::NewServiceKey: expectedKey = service->key.value_or(""); break;
            case Protects::NewFileKey:
                // Takes the first 44 characters of the new key file, its base64 key before the
                // newline; the size check below then confirms the decoded length.
                expectedKey = valueOr(crypto::base64Decode(testing::readText(keyFile).substr(0, 44)), "");
                break;
            case Protects::Nothing: break;
        }
        ASSERT_EQ(expectedKey.size(), crypto::kAesKeySize);
        // Drops the four-character "tw1:" prefix, decodes, and opens the value with the expected
        // key; only the right key yields "new-token".
        EXPECT_EQ(valueOr(crypto::aesGcmOpen(expectedKey, *crypto::base64Decode(sealed->substr(4))), ""), "new-token");
        // The service is offered a key only when it held none and answered without a problem. That
        // one store either succeeds or is refused, in which case the file takes the key.
        EXPECT_EQ(service->stores, c.protects == Protects::NewServiceKey || c.serviceRefuses ? 1 : 0);
        // A key file appears only if it existed before or a new file key was needed; a key kept by
        // the service leaves no file behind.
        EXPECT_EQ(fs::exists(keyFile), c.fileContent.has_value() || c.protects == Protects::NewFileKey);
        // An existing service key must be untouched.
        if (c.serviceKey) EXPECT_EQ(service->key, c.serviceKey);

        // The next run (another process) reads what this one wrote.
        TokenProtector next(makeKeyStore(service, makeKeyFilePlace(keyFile)));
        EXPECT_EQ(valueOr(next.unprotect(*sealed), "(unreadable)"), "new-token");
    }
}

TEST(KeyStore, AKeyFileMadeMeanwhileIsNotReplaced) {
    testing::TempDir dir;
    auto keyFile = dir / "secret.key";
    auto place = makeKeyFilePlace(keyFile);
    // Nothing exists yet, so the lookup reports neither a key nor a problem.
    auto seen = place->lookup();
    EXPECT_FALSE(seen.key || seen.problem);
    // Another process of the user makes its key between this one's look and its store.
    testing::writeText(keyFile, crypto::base64Encode(kFileKey) + "\n");
    // The store must fail rather than overwrite a file that appeared after the lookup, and the
    // other process's key stays readable.
    auto stored = place->store(kServiceKey);
    EXPECT_FALSE(stored);
    EXPECT_EQ(place->lookup().key, kFileKey);
    // The directory holds only the key file, so the failed store left no stray file behind.
    for (const auto& entry : fs::directory_iterator(dir.path())) EXPECT_EQ(entry.path(), keyFile);

    // Two clients started together: the one that lost the race to store uses the winner's key.
    auto service = std::make_shared<FakeSecretService>();
    // The service fails the store but then holds kServiceKey, as if a second client had stored
    // first.
    service->keptMeanwhile = kServiceKey;
    TokenProtector protector(makeKeyStore(service, makeKeyFilePlace(dir / "unused" / "secret.key")));
    auto sealed = protector.protect("new-token");
    ASSERT_TRUE(sealed) << sealed.errorText();
    // The loser seals with the winner's key instead of failing.
    EXPECT_EQ(valueOr(crypto::aesGcmOpen(kServiceKey, *crypto::base64Decode(sealed->substr(4))), ""), "new-token");
    // The key file's directory was never created, because the service's key was used.
    EXPECT_FALSE(fs::exists(dir / "unused"));
}

}  // namespace
}  // namespace tarnwick
