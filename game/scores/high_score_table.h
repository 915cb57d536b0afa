// One stored result of the single-player game, and the working table of the high scores.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace zarb {

// One record of zarbdata.dat: 260 bytes, the name as a length byte and 255 bytes of code
// page 437, then score and level as signed 16-bit little-endian.
struct ScoreEntry {
    std::string name;
    int16_t score = 0;
    int16_t level = 0;
};

constexpr std::size_t kScoreRecordSize = 260;
constexpr int kStoredScores = 15;

// Slots 1..15 hold the file's records, slot 16 a new result, slot 17 is the spare slot the
// sort exchanges through. Index 0 is not used, so that slot numbers read as they are.
struct HighScoreTable {
    std::array<ScoreEntry, 18> slot;
};

}  // namespace zarb
