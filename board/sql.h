// The one layer both databases sit behind: a connection that runs a statement with its values
// as parameters, prepared once per connection and kept, and the errors that matter to the
// store. Statements are written once, with PostgreSQL's placeholders $1, $2, ...; the store's
// own text is the only SQL there is, and no value ever becomes part of it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "board/board_store.h"

namespace zarb::board::sql {

using Bytes = std::vector<uint8_t>;
struct Null {
    bool operator==(const Null&) const = default;
};
// An integer (PostgreSQL's bigint, SQLite's integer) or bytes (bytea, blob).
using Value = std::variant<Null, int64_t, Bytes>;
using Row = std::vector<Value>;
using Rows = std::vector<Row>;

inline bool isNull(const Value& v) { return std::holds_alternative<Null>(v); }
int64_t asInt(const Value& v);        // throws StoreError for anything else
const Bytes& asBytes(const Value& v);  // throws StoreError for anything else
inline Value bytesOf(const std::string& s) { return Bytes(s.begin(), s.end()); }

enum class Dialect { kSqlite, kPostgres };

// The database asked for the transaction to be run again: PostgreSQL found it could not be
// made serializable or found a deadlock, or SQLite stayed locked beyond its timeout.
struct RetryLater : StoreError {
    using StoreError::StoreError;
};

// One connection, used by one thread at a time.
class Connection {
public:
    virtual ~Connection() = default;
    virtual Dialect dialect() const = 0;

    // Runs one statement with its parameters and gives all its rows.
    virtual Rows run(const std::string& statement, const std::vector<Value>& parameters = {}) = 0;
    // Runs statements without parameters, the schema's own (tables, indexes, settings).
    virtual void execute(const std::string& statements) = 0;

    // A transaction that writes. SQLite takes the write lock at its start, so that two writers
    // wait for each other instead of one failing at its first write; PostgreSQL's reads see
    // what others have committed, and the unique keys keep every entry once.
    virtual void beginWrite() = 0;
    virtual void commit() = 0;
    virtual void rollback() noexcept = 0;
    // Within a transaction: holds off every other server's schema upgrade until it ends.
    virtual void lockSchema() = 0;

    // The connection failed in a way that leaves it unusable; the pool makes a new one.
    virtual bool broken() const = 0;
};

std::unique_ptr<Connection> connectSqlite(const std::string& path);
std::unique_ptr<Connection> connectPostgres(const std::string& uri);
std::unique_ptr<Connection> connect(const std::string& location);

}  // namespace zarb::board::sql
