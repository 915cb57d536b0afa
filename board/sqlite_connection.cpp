// The SQLite side: one file, written ahead in a log (WAL) so that readers never wait for the
// writer, with writers waiting for each other up to a timeout.
#include <sqlite3.h>

#include <map>

#include "board/sql.h"

namespace zarb::board::sql {

namespace {

// How long a writer waits for another's transaction before the store tries again: far longer
// than any transaction of ours, which writes two rows.
constexpr int kBusyTimeoutMs = 10'000;

// "$12" becomes "?12": SQLite's numbered parameters, bound by the same numbers.
std::string withSqlitePlaceholders(const std::string& text) {
    std::string out = text;
    for (std::size_t i = 0; i + 1 < out.size(); ++i)
        if (out[i] == '$' && out[i + 1] >= '0' && out[i + 1] <= '9') out[i] = '?';
    return out;
}

class SqliteConnection final : public Connection {
public:
    explicit SqliteConnection(const std::string& path) {
        const int rc = sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                                       nullptr);
        if (rc != SQLITE_OK) {
            const std::string why = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
            sqlite3_close(db_);
            throw StoreError("cannot open the database file " + path + ": " + why);
        }
        sqlite3_extended_result_codes(db_, 1);
        sqlite3_busy_timeout(db_, kBusyTimeoutMs);
        try {
            // Every commit reaches the disk before the submitter hears of its place.
            execute("PRAGMA journal_mode = WAL; PRAGMA synchronous = FULL; PRAGMA foreign_keys = ON");
        } catch (...) {
            sqlite3_close(db_);
            throw;
        }
    }
    ~SqliteConnection() override {
        for (auto& [text, statement] : statements_) sqlite3_finalize(statement);
        sqlite3_close(db_);
    }

    Dialect dialect() const override { return Dialect::kSqlite; }

    Rows run(const std::string& text, const std::vector<Value>& parameters) override {
        sqlite3_stmt* s = prepared(text);
        struct Reset {
            sqlite3_stmt* s;
            ~Reset() {
                sqlite3_reset(s);
                sqlite3_clear_bindings(s);
            }
        } reset{s};
        for (std::size_t i = 0; i < parameters.size(); ++i) {
            const int at = static_cast<int>(i + 1);
            const Value& v = parameters[i];
            int rc;
            if (const int64_t* n = std::get_if<int64_t>(&v)) {
                rc = sqlite3_bind_int64(s, at, *n);
            } else if (const Bytes* b = std::get_if<Bytes>(&v)) {
                // A null pointer would bind NULL: empty bytes need a pointer of their own.
                static const uint8_t kNothing = 0;
                rc = sqlite3_bind_blob64(s, at, b->empty() ? &kNothing : b->data(), b->size(), SQLITE_TRANSIENT);
            } else {
                rc = sqlite3_bind_null(s, at);
            }
            if (rc != SQLITE_OK) fail(rc);
        }
        Rows rows;
        for (;;) {
            const int rc = sqlite3_step(s);
            if (rc == SQLITE_DONE) break;
            if (rc != SQLITE_ROW) fail(rc);
            Row row;
            const int columns = sqlite3_column_count(s);
            for (int c = 0; c < columns; ++c) {
                switch (sqlite3_column_type(s, c)) {
                    case SQLITE_NULL:
                        row.emplace_back(Null{});
                        break;
                    case SQLITE_INTEGER:
                        row.emplace_back(static_cast<int64_t>(sqlite3_column_int64(s, c)));
                        break;
                    default: {
                        const auto* p = static_cast<const uint8_t*>(sqlite3_column_blob(s, c));
                        const int n = sqlite3_column_bytes(s, c);
                        row.emplace_back(p ? Bytes(p, p + n) : Bytes{});
                    }
                }
            }
            rows.push_back(std::move(row));
        }
        return rows;
    }

    void execute(const std::string& statements) override {
        char* message = nullptr;
        const int rc = sqlite3_exec(db_, statements.c_str(), nullptr, nullptr, &message);
        if (rc != SQLITE_OK) {
            sqlite3_free(message);
            fail(rc);
        }
    }

    void beginWrite() override { execute("BEGIN IMMEDIATE"); }
    void commit() override { execute("COMMIT"); }
    void rollback() noexcept override {
        // After some errors SQLite has ended the transaction itself.
        if (!sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    void lockSchema() override {}  // the write lock of BEGIN IMMEDIATE holds off every other writer
    bool broken() const override { return false; }

private:
    sqlite3_stmt* prepared(const std::string& text) {
        auto found = statements_.find(text);
        if (found != statements_.end()) return found->second;
        sqlite3_stmt* s = nullptr;
        const std::string own = withSqlitePlaceholders(text);
        const int rc = sqlite3_prepare_v3(db_, own.c_str(), static_cast<int>(own.size()), SQLITE_PREPARE_PERSISTENT, &s,
                                          nullptr);
        if (rc != SQLITE_OK) fail(rc);
        statements_.emplace(text, s);
        return s;
    }

    [[noreturn]] void fail(int rc) {
        const int primary = rc & 0xFF;
        const std::string message = std::string("the SQLite database: ") + sqlite3_errmsg(db_);
        if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED) throw RetryLater(message);
        throw StoreError(message);
    }

    sqlite3* db_ = nullptr;
    std::map<std::string, sqlite3_stmt*> statements_;
};

}  // namespace

std::unique_ptr<Connection> connectSqlite(const std::string& path) { return std::make_unique<SqliteConnection>(path); }

}  // namespace zarb::board::sql
