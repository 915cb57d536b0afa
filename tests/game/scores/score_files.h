// Helpers of the high-score tests: writing and reading zarbdata.dat in the test's own folder,
// and a game bound to it on a headless console.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "frontends/headless/headless.h"
#include "content/high_score_table.h"
#include "game/game.h"
#include "tests/harness/test_files.h"

namespace zarb::testing {

inline const char* const kScoreFile = "zarbdata.dat";

inline std::vector<uint8_t> fileBytes(const std::string& path = kScoreFile) {
    const std::string bytes = readFile(path);
    return {bytes.begin(), bytes.end()};
}

inline void writeBytes(const std::vector<uint8_t>& bytes, const std::string& path = kScoreFile) {
    writeFile(path, std::string(bytes.begin(), bytes.end()));
}

inline std::vector<uint8_t> encodeAll(const std::vector<ScoreEntry>& entries) {
    std::vector<uint8_t> bytes;
    for (const ScoreEntry& e : entries) {
        ScoreRecord r = encodeScoreEntry(e);
        bytes.insert(bytes.end(), r.begin(), r.end());
    }
    return bytes;
}

inline void writeScoreFile(const std::vector<ScoreEntry>& entries, const std::string& path = kScoreFile) {
    writeBytes(encodeAll(entries), path);
}

inline std::vector<ScoreEntry> readScoreFile(const std::string& path = kScoreFile) {
    std::vector<uint8_t> bytes = fileBytes(path);
    std::vector<ScoreEntry> entries;
    for (std::size_t at = 0; at + kScoreRecordSize <= bytes.size(); at += kScoreRecordSize) {
        ScoreRecord r;
        std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(at), kScoreRecordSize, r.begin());
        entries.push_back(decodeScoreEntry(r));
    }
    return entries;
}

// Fifteen entries with falling scores 1500, 1400, ..., 100, named P01..P15.
inline std::vector<ScoreEntry> steppedTable() {
    std::vector<ScoreEntry> entries;
    for (int i = 1; i <= 15; ++i) {
        std::string name = "P" + std::string(i < 10 ? "0" : "") + std::to_string(i);
        entries.push_back({name, static_cast<int16_t>(1600 - 100 * i), static_cast<int16_t>(1 + i % 10)});
    }
    return entries;
}

// The names of the folder's files, to see that no stray file was left.
inline std::vector<std::string> folderContents() {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(".")) names.push_back(e.path().filename().string());
    return names;
}

struct ScoreRig {
    headless::HeadlessRig rig;
    Game game{rig.console};
    ScoreRig() { bindRecordFile(game.highScoreFile, kScoreFile); }
};

}  // namespace zarb::testing
