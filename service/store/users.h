#pragma once
// Accounts of the counterpart.

#include "store/database.h"

#include <filesystem>
#include <functional>
#include <optional>

namespace tarnwickd {

struct UserRecord {
    std::int64_t id = 0;
    std::string email;
    std::string passwordHash;
};

class UserStore {
public:
    // Checks a password against a stored hash ("pbkdf2-sha256$..."); the default is verifyPassword.
    using PasswordCheck = std::function<bool(std::string_view password, std::string_view storedHash)>;

    UserStore(Database& db, int passwordIterations, PasswordCheck check = nullptr);

    std::optional<UserRecord> findByEmail(std::string_view email);
    std::optional<UserRecord> findById(std::int64_t id);
    // The new user's id; nothing when the e-mail is taken.
    std::optional<std::int64_t> create(std::string_view email, std::string_view password);
    void setPassword(std::int64_t id, std::string_view password);
    // The user when the password matches. An unknown e-mail costs a password check too (against a hash of
    // nothing), so the time of an answer does not tell whether an account exists.
    std::optional<UserRecord> authenticate(std::string_view email, std::string_view password);

private:
    Database& db_;
    int iterations_;
    PasswordCheck check_;
    std::string standInHash_;
};

struct DemoAccount {
    std::string email;
    std::string password;
};

// The demo account, made once; its password is random and kept in "demo-user.json" (0600) in the data folder.
DemoAccount ensureDemoAccount(UserStore& users, const std::filesystem::path& dataDir);

}  // namespace tarnwickd
