// Generated passwords and the password check of sign-in.

#include "store/password_hash.h"
#include "store/schema.h"
#include "store/users.h"

#include <gtest/gtest.h>

#include <set>

namespace tarnwickd {
namespace {

// With all 57 characters in the set, 20,000 draws must show each of them and nothing outside the
// alphabet. Comparing the sets checks both at once.
TEST(RandomPassword, DrawsEveryCharacterOfItsAlphabetAndNothingElse) {
    // 57 characters: the chance that one of them stays out of 20,000 draws is below 1e-150.
    std::string drawn = randomPassword(20000);
    ASSERT_EQ(drawn.size(), 20000u);
    std::set<char> seen(drawn.begin(), drawn.end());
    std::set<char> alphabet(kPasswordAlphabet.begin(), kPasswordAlphabet.end());
    EXPECT_EQ(alphabet.size(), 57u);
    EXPECT_EQ(seen, alphabet);
}

// authenticate calls the checker exactly once on every attempt, including an unknown email and an
// empty password. The checked hash always starts "pbkdf2-sha256$1000$" (1000 is the number given
// to UserStore). Emails match regardless of case.
TEST(UserStore, AnUnknownEmailCostsThePasswordCheckAKnownOneDoes) {
    Database db(":memory:");
    db.migrate(schemaMigrations());
    std::vector<std::string> checkedHashes;
    UserStore users(db, 1000, [&](std::string_view password, std::string_view hash) {
        checkedHashes.emplace_back(hash);
        return verifyPassword(password, hash);
    });
    ASSERT_TRUE(users.create("known@example.test", "right password"));
    struct Case {
        std::string email;
        std::string password;
        bool signsIn;
    };
    const std::vector<Case> cases = {
        {"known@example.test", "right password", true},
        {"KNOWN@example.test", "right password", true},
        {"known@example.test", "wrong password", false},
        {"unknown@example.test", "right password", false},
        {"unknown@example.test", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.email + " / " + c.password);
        // Cleared per case so the count of one below covers only this attempt.
        checkedHashes.clear();
        EXPECT_EQ(users.authenticate(c.email, c.password).has_value(), c.signsIn);
        ASSERT_EQ(checkedHashes.size(), 1u);
        EXPECT_TRUE(checkedHashes[0].starts_with("pbkdf2-sha256$1000$")) << checkedHashes[0];
    }
}

}  // namespace
}  // namespace tarnwickd
