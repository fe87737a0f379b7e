/*
 * Keeps user accounts with hashed passwords, and the demo account's credentials in a file. Lookups
 * map rows through firstUser. create and setPassword hash before writing, and authenticate checks
 * through the replaceable check_. ensureDemoAccount combines these to keep the stored demo
 * password valid, picking and saving a new one when it is not.
 */
#include "store/users.h"

#include "store/password_hash.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <fstream>
#include <sstream>

namespace tarnwickd {

namespace {
// Columns must be id, email, password_hash, and only the first row counts.
std::optional<UserRecord> firstUser(const std::vector<DbRow>& rows) {
    if (rows.empty()) return std::nullopt;
    return UserRecord{rows.front().integer(0), rows.front().text(1), rows.front().text(2)};
}

std::int64_t nowSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}
}  // namespace

UserStore::UserStore(Database& db, int passwordIterations, PasswordCheck check)
    : db_(db),
      iterations_(passwordIterations),
      check_(check ? std::move(check) : PasswordCheck(verifyPassword)),
      standInHash_(hashPassword(randomPassword(16), passwordIterations)) {}

std::optional<UserRecord> UserStore::findByEmail(std::string_view email) {
    return firstUser(db_.query("SELECT id, email, password_hash FROM users WHERE email = ?", {std::string(email)}));
}

std::optional<UserRecord> UserStore::findById(std::int64_t id) {
    return firstUser(db_.query("SELECT id, email, password_hash FROM users WHERE id = ?", {id}));
}

std::optional<std::int64_t> UserStore::create(std::string_view email, std::string_view password) {
    // The slow hashing runs before the transaction. The e-mail check and the insert then share
    // that transaction.
    std::string hash = hashPassword(password, iterations_);
    return db_.transaction([&]() -> std::optional<std::int64_t> {
        if (findByEmail(email)) return std::nullopt;
        return db_.execute("INSERT INTO users (email, password_hash, created_at) VALUES (?, ?, ?)",
                           {std::string(email), hash, nowSeconds()});
    });
}

void UserStore::setPassword(std::int64_t id, std::string_view password) {
    db_.execute("UPDATE users SET password_hash = ? WHERE id = ?", {hashPassword(password, iterations_), id});
}

std::optional<UserRecord> UserStore::authenticate(std::string_view email, std::string_view password) {
    auto user = findByEmail(email);
    // check_ runs before a missing user is noticed, so known and unknown e-mails each cost one
    // check.
    bool matches = check_(password, user ? user->passwordHash : standInHash_);
    if (!user || !matches) return std::nullopt;
    return user;
}

DemoAccount ensureDemoAccount(UserStore& users, const std::filesystem::path& dataDir) {
    namespace fs = std::filesystem;
    const fs::path file = dataDir / "demo-user.json";
    DemoAccount account{"demo@tarnwick.local", ""};
    if (fs::exists(file)) {
        std::ifstream in(file);
        std::stringstream content;
        content << in.rdbuf();
        // Parsing without exceptions turns unreadable content into a non-object, and the file is
        // then ignored.
        auto json = nlohmann::json::parse(content.str(), nullptr, false);
        // A password saved for a different e-mail is not taken.
        if (json.is_object() && json.value("email", "") == account.email) account.password = json.value("password", "");
    }
    auto existing = users.findByEmail(account.email);
    // When the saved password still works, nothing is changed or written.
    if (existing && !account.password.empty() && users.authenticate(account.email, account.password)) return account;

    account.password = randomPassword(16);
    if (existing) {
        users.setPassword(existing->id, account.password);
    } else {
        users.create(account.email, account.password);
    }
    fs::path temp = file;
    temp += ".tmp";
    {
        std::ofstream out(temp, std::ios::trunc);
        // Permissions are set before the password goes in.
        fs::permissions(temp, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
        out << nlohmann::json{{"email", account.email}, {"password", account.password}}.dump() << "\n";
    }
    // The rename puts the complete file in place in one step.
    fs::rename(temp, file);
    return account;
}

}  // namespace tarnwickd
