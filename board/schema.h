// The tables of the world's table and their versions. Each version is a step of statements
// that brings the version before it up; both databases run the same steps, the same column
// types written in each one's words.
#pragma once

#include "board/sql.h"

namespace zarb::board {

// The schema this server reads and writes.
constexpr int kSchemaVersion = 2;

// The schema version the database holds; 0 for a database without our tables.
int schemaVersion(sql::Connection& connection);

// Brings the database up to `target` in one transaction, which other servers upgrading at
// the same moment wait for. A database of a newer version than this server reads is left as
// it is: SchemaTooNew. `target` below kSchemaVersion makes the older databases the tests
// upgrade.
void migrate(sql::Connection& connection, int target = kSchemaVersion);

}  // namespace zarb::board
