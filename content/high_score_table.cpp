/*
 * Converts score entries to and from fixed 260-byte records and ranks the working table. Encoding
 * and decoding share the two offsets and the byte order of the 16-bit helpers, so a change to the
 * layout has to reach both.
 */
#include "content/high_score_table.h"

#include <algorithm>
#include <utility>

namespace zarb {

namespace {

constexpr std::size_t kScoreOffset = 256;
constexpr std::size_t kLevelOffset = 258;

void putInt16(ScoreRecord& record, std::size_t at, int16_t value) {
    auto bits = static_cast<uint16_t>(value);
    // 258 is stored as 2, 1 and -2 as 254, 255.
    record[at] = static_cast<uint8_t>(bits & 0xFF);
    record[at + 1] = static_cast<uint8_t>(bits >> 8);
}

int16_t getInt16(const ScoreRecord& record, std::size_t at) {
    return static_cast<int16_t>(static_cast<uint16_t>(record[at] | (record[at + 1] << 8)));
}

}  // namespace

ScoreRecord encodeScoreEntry(const ScoreEntry& entry) {
    ScoreRecord record{};  // the bytes behind the name stay zero
    std::size_t length = std::min(entry.name.size(), kMaxScoreNameLength);
    record[0] = static_cast<uint8_t>(length);
    std::copy_n(entry.name.begin(), length, record.begin() + 1);
    putInt16(record, kScoreOffset, entry.score);
    putInt16(record, kLevelOffset, entry.level);
    return record;
}

ScoreEntry decodeScoreEntry(const ScoreRecord& record) {
    ScoreEntry entry;
    // The length byte cannot exceed 255, so the name ends before the score at offset 256.
    entry.name.assign(reinterpret_cast<const char*>(record.data() + 1), record[0]);
    entry.score = getInt16(record, kScoreOffset);
    entry.level = getInt16(record, kLevelOffset);
    return entry;
}

void sortHighScores(HighScoreTable& table) {
    auto& s = table.slot;
    // A pass lifts a high score in slot 16 by one place only, so it takes 15 passes to reach slot
    // 1.
    for (int pass = 1; pass <= 16; ++pass) {
        for (int k = 1; k <= 15; ++k) {
            // Strictly lower only: entries of equal score never change places.
            if (s[k].score < s[k + 1].score) {
                s[17] = std::move(s[k]);
                s[k] = std::move(s[k + 1]);
                s[k + 1] = std::move(s[17]);
            }
        }
    }
}

}  // namespace zarb
