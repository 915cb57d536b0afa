/*
 * Keeps a version number in a one-row table and moves a database forward through an ordered list
 * of steps. migrate takes the lock, creates the version table at 0 if needed, then runs the steps
 * above the stored version and up to the target, their text first put into the connection's
 * dialect. It is all one transaction, so a failing statement leaves neither half a step nor a
 * wrong version behind.
 */
#include "board/schema.h"

#include <string_view>

namespace zarb::board {

namespace {

// The steps, oldest first. In their text, {id} is the entry's key that the database numbers
// itself, {int} a 64-bit integer and {bytes} a byte string, in each database's own words.
struct Step {
    int version;
    std::vector<std::string_view> statements;
};

// migrate walks this list front to back, so versions must ascend. Order inside a step counts too:
// step 2 copies the recordings out before it drops their column.
const std::vector<Step>& steps() {
    static const std::vector<Step> all = {
        // 1: the entries, each holding its recording, and the daily seeds.
        {1,
         {
             "CREATE TABLE board_entries ("
             " id {id},"
             " bytes_hash {bytes} NOT NULL UNIQUE,"
             " session_hash {bytes} NOT NULL UNIQUE,"
             " recording {bytes} NOT NULL,"
             " name {bytes} NOT NULL CHECK (length(name) <= 255),"
             " level {int} NOT NULL,"
             " score {int} NOT NULL,"
             " pace {int} NOT NULL,"
             " submitted_at {int} NOT NULL,"
             " day {int})",
             "CREATE INDEX board_entries_rank ON board_entries (score DESC, id)",
             "CREATE TABLE board_daily_seeds (day {int} PRIMARY KEY, seed {int} NOT NULL)",
         }},
        // 2: the recordings in a table of their own, so that a board walks short rows only,
        // and the index of the days' boards.
        {2,
         {
             "CREATE TABLE board_recordings ("
             " entry_id {int} PRIMARY KEY REFERENCES board_entries (id),"
             " bytes {bytes} NOT NULL)",
             "INSERT INTO board_recordings (entry_id, bytes) SELECT id, recording FROM board_entries",
             "ALTER TABLE board_entries DROP COLUMN recording",
             "CREATE INDEX board_entries_day_rank ON board_entries (day, score DESC, id)",
         }},
    };
    return all;
}

// Replaces each token wherever it occurs: "seed {int} NOT NULL" becomes "seed BIGINT NOT NULL" on
// PostgreSQL. The search resumes at the replaced spot and still ends, because no replacement
// contains a token.
std::string inDialect(std::string_view text, sql::Dialect dialect) {
    const bool pg = dialect == sql::Dialect::kPostgres;
    struct Word {
        std::string_view token, sqlite, postgres;
    };
    static constexpr Word kWords[] = {
        {"{id}", "INTEGER PRIMARY KEY", "BIGINT GENERATED ALWAYS AS IDENTITY PRIMARY KEY"},
        {"{int}", "INTEGER", "BIGINT"},
        {"{bytes}", "BLOB", "BYTEA"},
    };
    std::string out(text);
    for (const Word& w : kWords)
        for (std::size_t at = out.find(w.token); at != std::string::npos; at = out.find(w.token, at))
            out.replace(at, w.token.size(), pg ? w.postgres : w.sqlite);
    return out;
}

int readVersion(sql::Connection& c) {
    const sql::Rows rows = c.run("SELECT version FROM board_schema");
    // Exactly one row must be there; an empty table is an error, not version 0.
    if (rows.size() != 1 || rows[0].size() != 1) throw StoreError("the database's schema version is damaged");
    return static_cast<int>(sql::asInt(rows[0][0]));
}

bool versionTableExists(sql::Connection& c) {
    // On PostgreSQL a table of the same name in another schema does not count.
    const std::string query = c.dialect() == sql::Dialect::kPostgres
                                  ? "SELECT count(*) FROM pg_catalog.pg_tables WHERE schemaname = current_schema()"
                                    " AND tablename = 'board_schema'"
                                  : "SELECT count(*) FROM sqlite_schema WHERE type = 'table' AND name = 'board_schema'";
    return sql::asInt(c.run(query).at(0).at(0)) > 0;
}

}  // namespace

SchemaTooNew::SchemaTooNew(int found, int known)
    : StoreError("the database is of schema version " + std::to_string(found) + ", newer than this server reads (" +
                 std::to_string(known) + ")"),
      found(found),
      known(known) {}

int schemaVersion(sql::Connection& c) { return versionTableExists(c) ? readVersion(c) : 0; }

void migrate(sql::Connection& c, int target) {
    c.beginWrite();
    try {
        // The lock comes before the first look: two servers starting on an empty database could
        // otherwise both find no table and both try to create it.
        c.lockSchema();
        if (!versionTableExists(c)) {
            c.execute(inDialect("CREATE TABLE board_schema (version {int} NOT NULL)", c.dialect()));
            c.run("INSERT INTO board_schema (version) VALUES (0)");
        }
        const int found = readVersion(c);
        if (found > kSchemaVersion) throw SchemaTooNew(found, kSchemaVersion);
        for (const Step& step : steps()) {
            // With 1 found and a target of 2, step 1 is skipped and step 2 runs. A target below
            // the found version runs nothing, since no step goes back.
            if (step.version <= found || step.version > target) continue;
            for (std::string_view statement : step.statements) c.execute(inDialect(statement, c.dialect()));
            c.run("UPDATE board_schema SET version = $1", {int64_t{step.version}});
        }
        c.commit();
    } catch (...) {
        // SchemaTooNew passes here too, so the transaction is ended before the caller sees the
        // error.
        c.rollback();
        throw;
    }
}

}  // namespace zarb::board
