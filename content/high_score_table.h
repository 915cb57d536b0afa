// One stored result of the single-player game, its 260-byte record in zarbdata.dat, and the
// working table the high scores are ranked in.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace zarb {

// One result: the player's name in code page 437 (at most 255 characters), the final score
// and the level counter (1..10, or 11 when the tenth level was completed).
struct ScoreEntry {
    std::string name;
    int16_t score = 0;
    int16_t level = 0;
    bool operator==(const ScoreEntry&) const = default;
};

constexpr std::size_t kScoreRecordSize = 260;
constexpr std::size_t kMaxScoreNameLength = 255;
constexpr int kStoredScores = 15;

// The record as stored: offset 0 the name's length, 1..255 its characters (zeros behind
// them), 256 the score and 258 the level, both signed 16-bit little-endian.
using ScoreRecord = std::array<uint8_t, kScoreRecordSize>;

// A name longer than the field keeps its first 255 characters.
ScoreRecord encodeScoreEntry(const ScoreEntry& entry);
ScoreEntry decodeScoreEntry(const ScoreRecord& record);

// Slots 1..15 hold the file's records, slot 16 a new result, slot 17 is the spare slot the
// sort exchanges through. Index 0 is not used, so that slot numbers read as they are.
struct HighScoreTable {
    std::array<ScoreEntry, 18> slot;
};

// Puts slots 1..16 in falling order of score. Equal scores keep their order, so a new result
// in slot 16 ends below every older entry of the same score.
void sortHighScores(HighScoreTable& table);

}  // namespace zarb
