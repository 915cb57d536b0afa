// The daily challenge: one campaign a day, the same for everyone. The server gives the day's
// seed; this layer answers the program's seedings from it instead of the time of day. The game
// seeds its random numbers once at the set-up of every attempt, after it has drawn the side
// panel, and the apples of that attempt follow from that seed alone. So a seeding is answered
// from the day's seed, the level the side panel showed last (0 before any), and how many
// seedings at that level came before it: everyone meets the same apples at each level, and the
// same again on the same try at it, whatever they did before. The native programs, the web
// page and the server's check all use these functions, so that they agree.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "console/console.h"
#include "console/run_layer.h"

namespace zarb {

// The time of day the given seeding is answered with (0 .. one day in ms - 1).
uint32_t dailyTimeOfDay(uint32_t daySeed, int level, uint32_t triesBefore);

// Follows a session's events and gives the answer of its next seeding.
class DailySeeding {
public:
    explicit DailySeeding(uint32_t daySeed) : daySeed_(daySeed) {}
    // Every event the game tells; only the side panel's level counts.
    void tell(const GameEvent& event) {
        if (event.kind == GameEvent::Kind::kPanelShown) level_ = event.level;
    }
    // The answer of the next seeding (each call is one seeding).
    uint32_t next() { return dailyTimeOfDay(daySeed_, level_, tries_[level_]++); }

private:
    uint32_t daySeed_;
    int level_ = 0;
    std::map<int, uint32_t> tries_;
};

// The layer of --daily: the program's seedings answered from the day's seed; everything else
// passes through. Put it under the recorder, which then records the seeds it gave.
RunLayer dailyLayer(uint32_t daySeed);

// For a check: a layer above a playback that notes what each seeding should have been given;
// matches() then says whether the recorded seeds are exactly those.
class DailySeedWatch {
public:
    explicit DailySeedWatch(uint32_t daySeed) : seeding_(daySeed) {}
    RunLayer layer();
    // Whether `recordedSeeds` (the recording's seeds, in order) are the ones the day's seed
    // gives, and there was at least one.
    bool matches(const std::vector<uint32_t>& recordedSeeds) const {
        return !expected_.empty() && recordedSeeds == expected_;
    }

private:
    DailySeeding seeding_;
    std::vector<uint32_t> expected_;
};

}  // namespace zarb
