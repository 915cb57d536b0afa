// The main menu of zarb: the title, the apple with its six items, the magenta cursor, a beep
// for every key value, and the dispatch to the subsystems; KONEC says goodbye and ends.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "console/picture.h"
#include "content/pictures.h"
#include "game/campaign/campaign.h"
#include "game/match/match.h"
#include "game/scores/high_scores.h"
#include "game/selection/worm_selection.h"
#include "game/game.h"
#include "game/shell/information.h"
#include "game/shell/start_up.h"

namespace zarb {

namespace {

constexpr int kTitleIndent = 23;
constexpr std::string_view kVersion = "v1.00";
constexpr int kVersionIndent = 49;

// The item texts, top to bottom from kMenuRowStart1, stand in column 34, the cursor in
// menuColumn.
constexpr int kItemColumn = 34;
constexpr int16_t kFirstItemRow = kMenuRowStart1;
constexpr int16_t kLastItemRow = kMenuRowQuit;
constexpr std::array<std::string_view, 6> kItems = {
    "START 1 ZARB", "START VICE ZARBU", "VOLBA ZARBU", "INFORMACE", "NEJLEPSI ZARBI", "KONEC",
};

constexpr TextAttribute kCursorAttribute = 0x05;  // magenta face on black
constexpr TextAttribute kVacatedAttribute = 0x77;  // light grey until the next pass repaints
constexpr int kBeepHz = 150;
constexpr uint32_t kBeepUnits = 3;
constexpr uint32_t kFarewellUnits = 100;

void drawMenuScreen(Game& game) {
    Console& c = game.console;
    c.moveCursor(1, 1);
    c.setTextColour(kRed);
    for (std::string_view row : kTitleBanner) {
        c.writeText(std::string(kTitleIndent, ' ') + blockRow(row));
        c.newLine();
    }
    c.newLine();  // row 6 stays as it is
    c.writeText(std::string(kVersionIndent, ' '));
    c.writeText(kVersion);
    c.newLine();

    c.setTextColour(kGreen);
    for (std::size_t i = 0; i < kApple.size(); ++i) {
        c.moveCursor(kAppleColumn, kAppleTopRow + static_cast<int>(i));
        c.writeText(blockRow(kApple[i]));
        c.newLine();
    }
    c.setTextColour(kBrown);
    for (const PicturePiece& piece : kAppleStemAndBottom) {
        c.moveCursor(piece.column, piece.row);
        c.writeText(blockRow(piece.blocks));
    }

    c.setBackColour(kGreen);
    c.setTextColour(kLightGreen);
    for (std::size_t i = 0; i < kItems.size(); ++i) {
        c.moveCursor(kItemColumn, kFirstItemRow + 2 * static_cast<int>(i));
        c.writeText(kItems[i]);
    }
    c.setBackColour(kBlack);

    c.setCellAttribute(game.menuColumn, game.menuRow, kCursorAttribute);
    c.setCellGlyph(game.menuColumn, game.menuRow, kGlyphFace);
}

// Leaves a light grey cell behind, steps two rows with wrap-around, and puts the face there.
void moveMenuCursor(Game& game, int step) {
    Console& c = game.console;
    c.setCellAttribute(game.menuColumn, game.menuRow, kVacatedAttribute);
    c.setCellGlyph(game.menuColumn, game.menuRow, kGlyphFace);
    game.menuRow = static_cast<int16_t>(game.menuRow + step);
    if (game.menuRow < kFirstItemRow) game.menuRow = kLastItemRow;
    if (game.menuRow > kLastItemRow) game.menuRow = kFirstItemRow;
    c.setCellAttribute(game.menuColumn, game.menuRow, kCursorAttribute);
    c.setCellGlyph(game.menuColumn, game.menuRow, kGlyphFace);
}

[[noreturn]] void sayFarewell(Game& game) {
    Console& c = game.console;
    c.setTextColour(kRed);
    c.clearScreen();
    c.moveCursor(35, 25);
    c.writeText("To je vse...");
    game.pauseUnits(kFarewellUnits);
    c.setTextColour(kLightGrey);
    c.setTextMode(TextMode::Text80x25);
    c.endProgram(0);
}

// Enter on the item at menuRow. The subsystems set menuRow themselves where the cursor is to
// stand afterwards (the campaign on NEJLEPSI ZARBI, the match on START VICE ZARBU).
void openItem(Game& game) {
    Console& c = game.console;
    const int16_t row = game.menuRow;
    if (row == kMenuRowSelection) {
        c.clearScreen();
        runWormSelection(game);
        c.clearScreen();
    } else if (row == kMenuRowInformation) {
        c.clearScreen();
        showInformation(game);
        c.clearScreen();
    } else if (row == kMenuRowHighScores) {
        showHighScores(game);
    } else if (row == kMenuRowStartMany) {
        runTwoPlayerMatch(game);
    } else if (row == kMenuRowStart1) {
        runCampaign(game);
    } else if (row == kMenuRowQuit) {
        sayFarewell(game);
    }
}

}  // namespace

void runMainMenu(Game& game) {
    Console& c = game.console;
    for (;;) {
        drawMenuScreen(game);
        c.tell({GameEvent::Kind::kMainMenu});
        // One key value a pass: an arrow's 0 is a key of its own that only beeps.
        const uint8_t key = c.readKey();
        c.startTone(kBeepHz);
        game.pauseUnits(kBeepUnits);
        c.stopTone();
        if (key == kKeyUp) moveMenuCursor(game, -2);
        if (key == kKeyDown) moveMenuCursor(game, +2);
        if (key == kKeyEnter) openItem(game);
    }
}

}  // namespace zarb
