#include "game/shell/intro.h"

#include <array>
#include <string>
#include <string_view>

#include "console/picture.h"
#include "content/pictures.h"
#include "game/game.h"

namespace zarb {
namespace {

// SMOTEK, our studio: rows 21 to 30, columns 6 to 74.
constexpr std::array<std::string_view, 10> kStudioBanner = {
    "   ########  ##      ##  ########  ########## ########## ##      ##  ",
    "  ########## ###    ### ########## ########## ########## ##     ##   ",
    "  ##         ####  #### ##      ##     ##     ##         ##    ##    ",
    "  ##         ## #### ## ##      ##     ##     ##         ##   ##     ",
    "  #########  ##  ##  ## ##      ##     ##     ########   ######      ",
    "   ######### ##      ## ##      ##     ##     ########   ######      ",
    "          ## ##      ## ##      ##     ##     ##         ##   ##     ",
    "          ## ##      ## ##      ##     ##     ##         ##    ##    ",
    "  ########## ##      ## ##########     ##     ########## ##     ##   ",
    "   ########  ##      ##  ########      ##     ########## ##      ##  ",
};

constexpr int kBannerColumn = 6;
constexpr int kBannerTop = 21;
constexpr int kSweepRow = 32;
constexpr int kTitleColumn = 24;

// The studio banner with the bar growing under it, one block and one rising tone at a time.
void showStudio(Game& game) {
    Console& console = game.console;
    for (std::size_t i = 0; i < kStudioBanner.size(); ++i) {
        console.moveCursor(kBannerColumn, kBannerTop + static_cast<int>(i));
        console.writeText(blockRow(kStudioBanner[i]));
    }
    int tone = 400;
    for (int column = kBannerColumn; column <= kBannerColumn + 68; ++column) {
        writeBlockAt(console, column, kSweepRow);
        console.startTone(tone);
        game.pauseUnits(1);
        console.stopTone();
        tone += 10;
    }
    // A fixed length, whatever the delay unit.
    console.pause(5000);
}

// The title climbs from rows 22-26 to rows 1-5; the blank rows around the version line wipe
// what the step before left one row lower, so nothing trails behind.
void raiseTitle(Game& game) {
    Console& console = game.console;
    const std::string blanks(31, ' ');
    const std::string version = std::string(26, ' ') + "v1.00";
    int tone = 400;
    for (int top = 22; top >= 1; --top) {
        for (int i = 0; i < 5; ++i) {
            console.moveCursor(kTitleColumn, top + i);
            console.writeText(blockRow(kTitleBanner[i]));
        }
        console.moveCursor(kTitleColumn, top + 5);
        console.writeText(blanks);
        console.moveCursor(kTitleColumn, top + 6);
        console.writeText(version);
        console.moveCursor(kTitleColumn, top + 7);
        console.writeText(blanks);
        console.startTone(tone);
        game.pauseUnits(5);
        console.stopTone();
        tone += 100;
    }
}

}  // namespace

void playIntro(Game& game) {
    Console& console = game.console;
    console.setTextColour(kRed);
    showStudio(game);

    console.clearScreen();
    console.moveCursor(35, 25);
    console.writeText("Uvadi hru...");
    game.pauseUnits(60);
    console.clearScreen();

    raiseTitle(game);
    console.clearScreen();
}

}  // namespace zarb
