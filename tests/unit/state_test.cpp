/*
 * Checks StateManager over a real Storage in a temporary folder: how it builds a display name from
 * the signed-in user, what survives a second StateManager built on the same storage, and how it
 * reacts to unreadable files. The Storage is shared through a shared_ptr, so a later StateManager
 * reads what an earlier one saved.
 */
#include "platform/secret_key_store.h"
#include "core/config/config.h"
#include "core/storage/state.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

std::shared_ptr<Storage> makeTestStorage(const std::filesystem::path& dir) {
    // Locale normalisation returns the input unchanged and the default locale is "en", so no
    // region config is needed here.
    LocaleRules rules{[](std::string_view l) { return std::string(l); }, [] { return std::string("en"); }};
    return std::make_shared<Storage>(
        StorageOptions{dir, std::make_shared<TokenProtector>(makeKeyFileStore(dir / "secret.key")), rules});
}

struct DisplayNameCase {
    User user;
    std::string expected;
};

TEST(StateManager, DisplayNameRules) {
    testing::TempDir dir;
    StateManager state(makeTestStorage(dir.path()));
    // Cases: an email alone is the name; a persona name wins over the email; with only an ID, the
    // ID gets a prefix, cut to its last six digits in the long case and kept whole in the short
    // one; a user with nothing has an empty name.
    for (const auto& c : std::vector<DisplayNameCase>{
             {{1, "a@b.test", "", "", "", ""}, "a@b.test"},
             {{1, "a@b.test", "765", "Persona", "", ""}, "Persona"},
             {{1, "", "76561198000123456", "", "", ""}, "Steam 123456"},
             {{1, "", "1234", "", "", ""}, "Steam 1234"},
             {{1, "", "", "", "", ""}, ""},
         }) {
        // SetAuth is called again for each case and replaces the previous user, so the cases do
        // not leak into each other.
        state.SetAuth("t", "r", c.user);
        EXPECT_EQ(state.GetState().DisplayName, c.expected) << c.user.SteamID;
    }
}

TEST(StateManager, SignInSurvivesARestartAndSignOutKeepsSessionAndSettings) {
    testing::TempDir dir;
    auto storage = makeTestStorage(dir.path());
    {
        StateManager state(storage);
        state.SetAuth("access", "refresh", User{9, "p@q.test", "", "", "", ""});
        state.SetConnected(true);
        state.SaveSession(SessionData{5, "relay-token", "proxy-1"});
        ASSERT_TRUE(storage->SaveUpdateSettings(UpdateSettings{}));
    }
    // A new manager on the same storage starts signed out until LoadAuth reads the saved sign-in.
    StateManager restarted(storage);
    EXPECT_FALSE(restarted.GetState().LoggedIn);
    ASSERT_TRUE(restarted.LoadAuth());
    AppState state = restarted.GetState();
    EXPECT_TRUE(state.LoggedIn);
    // Connected is not restored from disk and reads false after the restart.
    EXPECT_FALSE(state.Connected);
    EXPECT_EQ(state.Email, "p@q.test");
    EXPECT_EQ(state.AccessToken, "access");
    EXPECT_EQ(restarted.GetRefreshToken(), "refresh");
    EXPECT_EQ(restarted.LoadSession()->Token, "relay-token");

    // Signing out deletes only the sign-in file; the session and update settings files stay.
    restarted.ClearAuth();
    EXPECT_FALSE(restarted.GetState().LoggedIn);
    EXPECT_FALSE(std::filesystem::exists(storage->authPath()));
    EXPECT_TRUE(std::filesystem::exists(storage->sessionPath()));
    EXPECT_TRUE(std::filesystem::exists(storage->updateSettingsPath()));
}

TEST(StateManager, CorruptFilesLeaveTheStateSignedOut) {
    testing::TempDir dir;
    auto storage = makeTestStorage(dir.path());
    testing::writeText(storage->authPath(), "not json");
    testing::writeText(storage->sessionPath(), "not json");
    StateManager state(storage);
    // LoadAuth reports failure on the corrupt file, and the state stays signed out.
    EXPECT_FALSE(state.LoadAuth());
    EXPECT_FALSE(state.GetState().LoggedIn);
    EXPECT_FALSE(state.LoadSession().has_value());
    // Loading leaves the corrupt file exactly as written.
    EXPECT_EQ(testing::readText(storage->authPath()), "not json");
}

}  // namespace
}  // namespace tarnwick
