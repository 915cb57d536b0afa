// The world's table as stored: every ranked run of the single-player game, the seeds of the
// daily challenge, and the board they make. One interface over two databases: SQLite, one file
// beside the server with nothing to set up, and PostgreSQL, which several servers can share.
//
// Thread-safety: a BoardStore is safe to call from any number of threads at once. Each call
// borrows one connection of the store's own pool for its duration (and waits for one while
// all are busy), so the calls block on the database and belong on worker threads, not on a
// thread that serves the network.
#pragma once

#include <chrono>
#include <compare>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace zarb::board {

// The database cannot be opened, read or written; the message says why, in one line, and
// never holds a password.
struct StoreError : std::runtime_error {
    using std::runtime_error::runtime_error;
};
// The database was made by a newer server than this one: "the database is of schema version
// 3, newer than this server reads (2)". Nothing was changed in it.
struct SchemaTooNew : StoreError {
    SchemaTooNew(int found, int known);
    int found;
    int known;
};

// A day of the daily challenge, counted in days from 1970-01-01; which clock and which zone
// decide the day is the server's choice.
struct Day {
    int32_t number = 0;
    auto operator<=>(const Day&) const = default;
};
// "2024-05-01" and back; nothing for anything else, or a date that does not exist.
std::optional<Day> parseDay(std::string_view text);
std::string dayText(Day day);
// The day a moment falls on in UTC.
Day dayInUtc(std::chrono::system_clock::time_point when);

// A result the game's check has found true: the recording it was played from, and what the
// game entered in its own table at that moment.
struct Submission {
    std::vector<uint8_t> recording;  // the recording file's bytes, kept as they are
    std::string name;                // code page 437 bytes, at most 255, any bytes (0 too)
    int16_t level = 0;
    int16_t score = 0;
    int16_t pace = 0;                // the delay unit the run was played at
    // For the daily challenge: the day, and the seed the recording's campaign was played on,
    // which must be that day's (dailySeed).
    std::optional<Day> day;
    uint32_t seed = 0;
};

enum class Verdict {
    kRanked,          // a new entry
    kSameRecording,   // these bytes were ranked before: the answer names that entry
    kSameSession,     // another recording of a session ranked before: the answer names that entry
    kNotTheDaysSeed,  // a daily challenge played on a seed other than its day's (or a day with none)
    kNotARecording,   // the bytes are no recording the game reads
};

// The answer to a submission. For kRanked and the two duplicates, `entry` is the entry and the
// places are where it stands now: `place` on the world's board, `dayPlace` on its day's board
// (0 for an entry of no day). For the refusals, all three are 0.
struct Placing {
    Verdict verdict = Verdict::kRanked;
    int64_t entry = 0;
    int64_t place = 0;
    int64_t dayPlace = 0;
};

// One line of a board. Places count from 1 and are never shared: of equal scores, the earlier
// submission stands higher, as in the game's own table.
struct BoardRow {
    int64_t place = 0;
    int64_t entry = 0;
    std::string name;
    int16_t level = 0;
    int16_t score = 0;
    int16_t pace = 0;
    int64_t submittedAt = 0;  // milliseconds since 1970-01-01 UTC
    std::optional<Day> day;
    bool operator==(const BoardRow&) const = default;
};

class BoardStore {
public:
    virtual ~BoardStore() = default;

    // Ranks a result, once: the same bytes, or another recording of the same session, are
    // answered as the entry already stored, whoever sent them and however many servers take
    // them at once. Throws std::invalid_argument for a name longer than 255 bytes, StoreError
    // when the database fails.
    virtual Placing submit(const Submission& submission) = 0;

    // The best `limit` entries from place `offset` + 1 on, best first: of the world's board
    // (every entry, daily challenges included), or of one day's. Throws StoreError.
    virtual std::vector<BoardRow> board(std::optional<Day> day, int64_t limit, int64_t offset = 0) = 0;

    // The recording an entry was ranked from, byte for byte; nothing for an unknown entry.
    virtual std::optional<std::vector<uint8_t>> recording(int64_t entry) = 0;

    // The day's seed of the daily challenge, made at the first ask and the same for every
    // server that shares the database, however many ask first at once. Throws StoreError.
    virtual uint32_t dailySeed(Day day) = 0;
};

struct StoreOptions {
    // Connections the store opens at most; as many calls run at once.
    int connections = 4;
};

// Opens the store at `location` and brings its database up to this server's schema:
//   postgresql://[user@][host][:port]/database[?parameter=value&...]   (postgres:// as well)
//   anything else: the path of an SQLite file, made when it is not there.
// Throws SchemaTooNew for a database of a newer server, StoreError when it cannot be opened.
std::unique_ptr<BoardStore> openBoardStore(const std::string& location, StoreOptions options = {});

// Whether `location` names a PostgreSQL database rather than an SQLite file.
bool isPostgresLocation(std::string_view location);

}  // namespace zarb::board
