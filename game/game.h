// The game's program-wide state: the Console everything is drawn through, the settings the
// subsystems share (each with one owner), and the two record files.
#pragma once

#include <cstdint>
#include <string>

#include "console/console.h"
#include "console/record_file.h"
#include "content/high_score_table.h"

namespace zarb {

struct Game {
    explicit Game(Console& c) : console(c) {}

    Console& console;

    // Shared settings, at their start-up values.
    int16_t delayUnit = 0;  // from zarbset.dat, kept within 0..3276
    std::string playerName1 = "HRAC 1";  // code page 437 bytes
    std::string playerName2 = "HRAC 2";
    int16_t wormColour1 = kYellow;
    int16_t wormColour2 = kBlue;
    int16_t menuRow = 23;
    int16_t menuColumn = 30;

    RecordFile settingsFile;
    RecordFile highScoreFile;
    HighScoreTable highScoreTable;

    // A pause of `units` times the delay unit, the product formed in 32 bits.
    void pauseUnits(uint32_t units) {
        console.pause(units * static_cast<uint32_t>(delayUnit < 0 ? 0 : delayUnit));
    }
};

}  // namespace zarb
