#pragma once
// A small SQLite wrapper: one connection, every statement parameterised, calls serialised by one lock.

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

struct sqlite3;

namespace tarnwickd {

using DbValue = std::variant<std::nullptr_t, std::int64_t, double, std::string>;

struct DbRow {
    std::vector<DbValue> columns;
    std::int64_t integer(std::size_t i) const;
    std::string text(std::size_t i) const;
    bool isNull(std::size_t i) const { return std::holds_alternative<std::nullptr_t>(columns.at(i)); }
};

struct DbError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class Database {
public:
    explicit Database(const std::filesystem::path& file);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    std::vector<DbRow> query(std::string_view sql, std::initializer_list<DbValue> params = {});
    // Runs a statement; returns the rowid of the last insert.
    std::int64_t execute(std::string_view sql, std::initializer_list<DbValue> params = {});
    // Rows changed by the last statement of this connection.
    std::int64_t changes();

    // Applies the migrations not applied yet, in order, each in a transaction of its own.
    void migrate(const std::vector<std::string>& migrations);

    // Runs `work` inside one transaction; an exception rolls it back.
    template <typename Work>
    auto transaction(Work&& work) {
        std::lock_guard lock(mu_);
        execLocked("BEGIN IMMEDIATE");
        try {
            if constexpr (std::is_void_v<decltype(work())>) {
                work();
                execLocked("COMMIT");
            } else {
                auto result = work();
                execLocked("COMMIT");
                return result;
            }
        } catch (...) {
            execLocked("ROLLBACK");
            throw;
        }
    }

private:
    void execLocked(std::string_view sql);
    std::vector<DbRow> runLocked(std::string_view sql, std::initializer_list<DbValue> params);

    std::recursive_mutex mu_;
    sqlite3* db_ = nullptr;
};

}  // namespace tarnwickd
