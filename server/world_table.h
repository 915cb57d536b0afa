// The world's table on the server: the routes of /submit, /board, /recording/ID and /daily
// (docs/world-table.md), with each submitted recording played headless by the game's own check
// before it is ranked. The checks run on a pool of their own, as large as the cores the
// server is given, behind a queue of bounded length; the board's reads run on another pool,
// so that a burst of submissions does not hold the board up. Nothing blocks the server's
// network thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "board/board_store.h"
#include "console/console.h"
#include "server/server.h"

namespace zarb::server {

struct WorldTableOptions {
    // Checks at once; 0: one for each core the process may run on.
    int checkers = 0;
    // Submissions waiting for a checker at most; 0: 64 for each checker. Beyond it: 503.
    std::size_t waiting = 0;
    // The board's reads at once (each holds one of the store's connections meanwhile).
    int readers = 4;
    // A check that takes longer is refused.
    std::chrono::milliseconds checkTime{5000};
    // Submissions from one address: a burst of this many, then one every `submitEvery`.
    int submitBurst = 20;
    std::chrono::milliseconds submitEvery{3000};
    // The clock that says what day it is (the server's UTC); tests set their own.
    std::function<std::chrono::system_clock::time_point()> now = [] { return std::chrono::system_clock::now(); };
};

// The largest recording a submission may carry.
constexpr std::size_t kLargestSubmission = 16u << 20;

class WorldTable {
public:
    // `program` is the game, run headless for every check; `deliveredTable` the delivered
    // high-score table (recordings that start from the delivered files need it).
    WorldTable(board::BoardStore& store, std::function<void(Console&)> program,
               const std::vector<uint8_t>* deliveredTable, WorldTableOptions options = {});
    // Waits for the checks under way; those still waiting are answered 503.
    ~WorldTable();
    WorldTable(const WorldTable&) = delete;
    WorldTable& operator=(const WorldTable&) = delete;

    // Before the server runs: its routes.
    void addTo(Server& server);

    int checkers() const;
    // Submissions waiting for a checker now.
    std::size_t waiting() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

// What a check of a submitted recording found (no database involved): the result to rank, or
// the refusal with its HTTP status and its sentence.
struct CheckedSubmission {
    int status = 200;  // 200: ranked next; else the refusal's
    std::string error;
    std::string name;  // code page 437 bytes
    int16_t level = 0;
    int16_t score = 0;
    int16_t pace = 0;
    // The recording's seeds are those the day's seed gives (only asked with a day's seed).
    bool daysSeeds = false;
};

// Checks `recording` with the game's own check, within `checkTime`; with `daySeed`, also
// whether its seeds are the daily challenge's of that seed.
CheckedSubmission checkSubmission(const std::vector<uint8_t>& recording, const std::function<void(Console&)>& program,
                                  const std::vector<uint8_t>* deliveredTable, std::optional<uint32_t> daySeed,
                                  std::chrono::milliseconds checkTime);

// A submission's target: the day of "?day=YYYY-MM-DD", none without one, or the refusal in
// `error` (a query it does not know, a day that is no date).
std::optional<std::optional<board::Day>> parseSubmitTarget(const std::string& target, std::string& error);

// A string of JSON: the code page 437 bytes as the characters the game draws for them.
std::string jsonName(const std::string& cp437Bytes);

}  // namespace zarb::server
