/*
 * Wraps one SQLite connection opened in serialized mode with WAL journaling. Public calls take mu_
 * and then use the Locked helpers, which assume it is held. Query returns converted rows, execute
 * returns the last insert rowid, and migrate applies pending migrations one transaction each.
 */
#include "store/database.h"

#include <sqlite3.h>

namespace tarnwickd {

// A double is truncated (3.9 gives 3), a string is parsed with stoll, which throws if it is not a
// number, and null gives 0.
std::int64_t DbRow::integer(std::size_t i) const {
    const auto& value = columns.at(i);
    if (auto* n = std::get_if<std::int64_t>(&value)) return *n;
    if (auto* d = std::get_if<double>(&value)) return static_cast<std::int64_t>(*d);
    if (auto* s = std::get_if<std::string>(&value)) return std::stoll(*s);
    return 0;
}

// Only text and integers convert; a double or null gives an empty string.
std::string DbRow::text(std::size_t i) const {
    const auto& value = columns.at(i);
    if (auto* s = std::get_if<std::string>(&value)) return *s;
    if (auto* n = std::get_if<std::int64_t>(&value)) return std::to_string(*n);
    return {};
}

Database::Database(const std::filesystem::path& file) {
    if (sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                        nullptr) != SQLITE_OK) {
        // A failed open can still leave a handle that holds the error and must be closed; no
        // handle means none could be allocated.
        std::string message = db_ ? sqlite3_errmsg(db_) : "out of memory";
        sqlite3_close(db_);
        throw DbError("open " + file.string() + ": " + message);
    }
    // Waits up to 5000 ms on a locked database before a statement fails as busy.
    sqlite3_busy_timeout(db_, 5000);
    execLocked("PRAGMA journal_mode=WAL");
    execLocked("PRAGMA foreign_keys=ON");
}

Database::~Database() { sqlite3_close(db_); }

void Database::execLocked(std::string_view sql) {
    char* error = nullptr;
    if (sqlite3_exec(db_, std::string(sql).c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        std::string message = error ? error : "unknown error";
        sqlite3_free(error);
        throw DbError(std::string(sql.substr(0, 60)) + ": " + message);
    }
}

std::vector<DbRow> Database::runLocked(std::string_view sql, std::initializer_list<DbValue> params) {
    sqlite3_stmt* statement = nullptr;
    // The explicit length lets the view lack a terminator; only the first statement is compiled.
    if (sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &statement, nullptr) != SQLITE_OK) {
        throw DbError(std::string("prepare: ") + sqlite3_errmsg(db_));
    }
    std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)> guard(statement, sqlite3_finalize);
    int index = 1;
    for (const auto& param : params) {
        std::visit(
            [&](const auto& v) {
                using T = std::decay_t<decltype(v)>;
                // Parameters bind in list order from index 1; SQLITE_TRANSIENT has SQLite copy the
                // text.
                if constexpr (std::is_same_v<T, std::nullptr_t>) sqlite3_bind_null(statement, index);
                else if constexpr (std::is_same_v<T, std::int64_t>) sqlite3_bind_int64(statement, index, v);
                else if constexpr (std::is_same_v<T, double>) sqlite3_bind_double(statement, index, v);
                else sqlite3_bind_text(statement, index, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
            },
            param);
        ++index;
    }
    std::vector<DbRow> rows;
    while (true) {
        int rc = sqlite3_step(statement);
        if (rc == SQLITE_DONE) break;
        // Any other code, busy included, throws and drops the rows read so far.
        if (rc != SQLITE_ROW) throw DbError(std::string("step: ") + sqlite3_errmsg(db_));
        DbRow row;
        int count = sqlite3_column_count(statement);
        for (int i = 0; i < count; ++i) {
            switch (sqlite3_column_type(statement, i)) {
                case SQLITE_INTEGER: row.columns.emplace_back(std::int64_t{sqlite3_column_int64(statement, i)}); break;
                case SQLITE_FLOAT: row.columns.emplace_back(sqlite3_column_double(statement, i)); break;
                case SQLITE_NULL: row.columns.emplace_back(nullptr); break;
                default: {
                    // Blobs also land here as text; the text is fetched before its byte count so
                    // that the count matches the converted form.
                    auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, i));
                    row.columns.emplace_back(std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(statement, i))));
                }
            }
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

std::vector<DbRow> Database::query(std::string_view sql, std::initializer_list<DbValue> params) {
    std::lock_guard lock(mu_);
    return runLocked(sql, params);
}

std::int64_t Database::execute(std::string_view sql, std::initializer_list<DbValue> params) {
    std::lock_guard lock(mu_);
    runLocked(sql, params);
    // Read under the same lock, so no other caller's insert can come between this call's statement
    // and the read.
    return sqlite3_last_insert_rowid(db_);
}

std::int64_t Database::changes() {
    std::lock_guard lock(mu_);
    return sqlite3_changes(db_);
}

void Database::migrate(const std::vector<std::string>& migrations) {
    std::lock_guard lock(mu_);
    execLocked("CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)");
    auto rows = runLocked("SELECT COALESCE(MAX(version), 0) FROM schema_version", {});
    // Version n means migrations[0..n-1] are applied: with 2 recorded and 5 given, indexes 2 to 4
    // run and record versions 3 to 5.
    std::size_t applied = rows.empty() ? 0 : static_cast<std::size_t>(rows.front().integer(0));
    for (std::size_t i = applied; i < migrations.size(); ++i) {
        execLocked("BEGIN IMMEDIATE");
        try {
            execLocked(migrations[i]);
            runLocked("INSERT INTO schema_version (version) VALUES (?)", {static_cast<std::int64_t>(i + 1)});
            execLocked("COMMIT");
        } catch (...) {
            // Each migration and its version row commit or roll back together; earlier migrations
            // stay committed.
            execLocked("ROLLBACK");
            throw;
        }
    }
}

}  // namespace tarnwickd
