/*
 * Unpacks database values with a type check, and picks the database by the form of its location.
 */
#include "board/sql.h"

namespace zarb::board::sql {

int64_t asInt(const Value& v) {
    if (const int64_t* i = std::get_if<int64_t>(&v)) return *i;
    throw StoreError("the database gave something other than a number where a number belongs");
}

// The reference points into v and lives no longer than v does.
const Bytes& asBytes(const Value& v) {
    if (const Bytes* b = std::get_if<Bytes>(&v)) return *b;
    throw StoreError("the database gave something other than bytes where bytes belong");
}

std::unique_ptr<Connection> connect(const std::string& location) {
    if (isPostgresLocation(location)) return connectPostgres(location);
    return connectSqlite(location);
}

}  // namespace zarb::board::sql

namespace zarb::board {

// Matches case exactly; any other text, such as "board.db", makes connect open SQLite.
bool isPostgresLocation(std::string_view location) {
    return location.starts_with("postgresql://") || location.starts_with("postgres://");
}

}  // namespace zarb::board
