// Recordings for the store's tests: runs told apart by their seed, whose bytes can be varied
// without touching the session (the game version's name, the waits, the check values).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "session/recording.h"
#include "session/start_files.h"

namespace zarb::board::testing {

struct RunOptions {
    std::string gameVersion = "1.0.0";
    uint32_t waitMs = 0;  // a wait before each key, noted as the recorder notes it
    bool checks = false;  // a check value between the key checks
};

inline recording::Recording run(uint32_t seed, const RunOptions& o = {}) {
    using recording::Event;
    using Kind = Event::Kind;
    recording::Recording r;
    r.gameVersion = o.gameVersion;
    r.deliveredFiles = true;
    r.pace = 10;
    r.events.push_back({Kind::kSeed, seed});
    for (uint8_t key : {13, 77, 72}) {
        if (o.waitMs > 0) r.events.push_back({Kind::kWait, o.waitMs});
        r.events.push_back({Kind::kKey, key});
        r.events.push_back({Kind::kNoKey, 40});
        if (o.checks) r.events.push_back({Kind::kCheck, 100, 0, {}});
        r.events.push_back({Kind::kNoKey, 60});
        r.events.push_back({Kind::kKeyReady});
    }
    r.events.push_back({Kind::kKey, 27});
    r.events.push_back({Kind::kEnd, 0});
    return r;
}

inline std::vector<uint8_t> runBytes(uint32_t seed, const RunOptions& o = {}) { return recording::encode(run(seed, o)); }

}  // namespace zarb::board::testing
