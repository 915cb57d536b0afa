// The game's program-wide state: the Console everything is drawn through, the settings the
// subsystems share (each with one owner), and the two record files.
#pragma once

#include <cstdint>
#include <string>

#include "console/console.h"
#include "console/record_file.h"
#include "content/high_score_table.h"

namespace zarb {

// The main menu's items stand two rows apart; the subsystems leave the menu's cursor on the
// row of the item it is to stand on afterwards, always in the same column.
constexpr int16_t kMenuRowStart1 = 23;       // "START 1 ZARB"
constexpr int16_t kMenuRowStartMany = 25;    // "START VICE ZARBU"
constexpr int16_t kMenuRowSelection = 27;    // "VOLBA ZARBU"
constexpr int16_t kMenuRowInformation = 29;  // "INFORMACE"
constexpr int16_t kMenuRowHighScores = 31;   // "NEJLEPSI ZARBI"
constexpr int16_t kMenuRowQuit = 33;         // "KONEC"
constexpr int16_t kMenuColumn = 30;

struct Game {
    explicit Game(Console& c) : console(c) { setStartValues(); }

    Console& console;

    // Shared settings; all but the delay unit get their values from setStartValues.
    int16_t delayUnit = 0;  // from zarbset.dat, kept within 0..3276
    std::string playerName1;  // code page 437 bytes
    std::string playerName2;
    int16_t wormColour1;
    int16_t wormColour2;
    int16_t menuRow;
    int16_t menuColumn;

    RecordFile settingsFile;
    RecordFile highScoreFile;
    HighScoreTable highScoreTable;

    // The shared settings as every start of zarb sets them (the delay unit aside, which comes
    // from the settings file): player one "HRAC 1" in yellow, player two "HRAC 2" in blue, the
    // menu's cursor on "START 1 ZARB".
    void setStartValues() {
        playerName1 = "HRAC 1";
        playerName2 = "HRAC 2";
        wormColour1 = kYellow;
        wormColour2 = kBlue;
        menuRow = kMenuRowStart1;
        menuColumn = kMenuColumn;
    }

    // A pause of `units` times the delay unit, the product formed in 32 bits.
    void pauseUnits(uint32_t units) {
        console.pause(units * static_cast<uint32_t>(delayUnit < 0 ? 0 : delayUnit));
    }
};

}  // namespace zarb
