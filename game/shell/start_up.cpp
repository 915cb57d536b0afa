// Start-up of zarb: the screen mode, the shared settings, the delay unit from zarbset.dat and
// the intro; the main menu then runs until KONEC.
#include "game/shell/start_up.h"

#include <cstdint>

#include "console/record_file.h"
#include "game/game.h"
#include "game/shell/intro.h"

namespace zarb {

namespace {

// zarbset writes only 1000, 100, 10 or 1, but a hand-made file could hold anything. A negative
// unit would make pauses wrap to huge lengths; kept within 0..3276, ten units still fit in a
// signed 16-bit value wherever the games compute with it.
constexpr int16_t kLowestDelayUnit = 0;
constexpr int16_t kHighestDelayUnit = 3276;

// The settings file is one record of two bytes: the delay unit, little-endian. Bytes after the
// first two are never read. Every failure ends the program through the run-time error stop.
int16_t readDelayUnit(Game& game) {
    uint8_t record[2] = {0, 0};
    bindRecordFile(game.settingsFile, "zarbset.dat");
    openRecordFile(game.console, game.settingsFile, sizeof record);
    readRecord(game.console, game.settingsFile, record);
    closeRecordFile(game.console, game.settingsFile);
    const auto value = static_cast<int16_t>(record[0] | (record[1] << 8));
    if (value < kLowestDelayUnit) return kLowestDelayUnit;
    if (value > kHighestDelayUnit) return kHighestDelayUnit;
    return value;
}

}  // namespace

void startUp(Game& game) {
    Console& console = game.console;
    console.setTextMode(TextMode::Text80x50);

    game.setStartValues();

    // New files of a rewrite that a kill interrupted go before anything reads the files.
    removeUnfinishedRewrites(console.files(), "zarbset.dat");
    removeUnfinishedRewrites(console.files(), "zarbdata.dat");
    game.delayUnit = readDelayUnit(game);
    bindRecordFile(game.highScoreFile, "zarbdata.dat");  // opened by the high-score code only

    console.clearScreen();
    playIntro(game);
    runMainMenu(game);
}

}  // namespace zarb
