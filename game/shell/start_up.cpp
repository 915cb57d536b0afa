// Start-up of zarb: the screen mode, the shared settings, the delay unit from zarbset.dat and
// the intro; the main menu then runs until KONEC.
#include "game/shell/start_up.h"

#include "console/record_file.h"
#include "content/game_files.h"
#include "content/settings.h"
#include "game/game.h"
#include "game/shell/intro.h"

namespace zarb {

void startUp(Game& game) {
    Console& console = game.console;
    console.setTextMode(TextMode::Text80x50);

    game.setStartValues();

    // New files of a rewrite that a kill interrupted go before anything reads the files.
    removeUnfinishedRewrites(console.files(), kSettingsFileName);
    removeUnfinishedRewrites(console.files(), kHighScoreFileName);
    game.delayUnit = readDelayUnit(console, game.settingsFile);
    bindRecordFile(game.highScoreFile, kHighScoreFileName);  // opened by the high-score code only

    console.clearScreen();
    playIntro(game);
    runMainMenu(game);
}

}  // namespace zarb
