/*
 * Writes a fixed page of help text, with title, version, controls, aim of the game and credits,
 * then holds it until a key arrives. It reads and changes no game setting and does not clear the
 * screen, so the caller provides an empty one with the cursor at the top left.
 */
#include "game/shell/information.h"

#include <string>
#include <string_view>

#include "console/picture.h"
#include "content/pictures.h"
#include "game/game.h"

namespace zarb {
namespace {

// Our studio and its author; the studio's name is also the intro's banner.
constexpr std::string_view kCredits = "Napsal Vojta Zizala, studio SMOTEK, 1996 - 1997";

}  // namespace

void showInformation(Game& game) {
    Console& console = game.console;

    // The title stands exactly where the main menu draws it.
    console.setTextColour(kRed);
    for (std::string_view row : kTitleBanner) {
        console.writeText(std::string(23, ' ') + blockRow(row));
        console.newLine();
    }
    console.newLine();
    console.writeText(std::string(49, ' ') + "v1.00");
    console.newLine();

    console.setTextColour(kWhite);
    console.moveCursor(10, 20);
    console.writeText("OVLADANI HRY : ");
    // The arrows go out as single glyphs because they are character codes, not text that could
    // stand in the literal.
    for (uint8_t arrow : {kGlyphArrowUp, kGlyphArrowDown, kGlyphArrowRight, kGlyphArrowLeft}) {
        console.writeGlyph(arrow);
        console.writeText("  ");
    }
    console.writeText("Enter");
    console.writeText("  ");
    console.writeText("Esc");
    console.newLine();

    console.moveCursor(10, 22);
    console.writeText("CIL HRY      : Sbirat vsechny jablka");
    // Green for the "O" alone, so that it looks like the apples on the playfield.
    console.setTextColour(kGreen);
    console.writeText(" O ");
    console.setTextColour(kWhite);
    console.writeText("a projit vsech 10 levelu.  ");

    console.moveCursor(10, 24);
    console.writeText("DVOJHRA      : Neni zcela dodelana , takze dochazi k dost castym");
    console.newLine();
    console.moveCursor(10, 26);
    console.writeText("               chybam. Druhy hrac ovladani : A , S , D , W .");
    console.newLine();

    console.moveCursor(10, 45);
    console.setTextColour(kYellow);
    console.writeText(kCredits);
    console.newLine();

    // Takes one key value only; after an arrow key, its scan code remains for the next reader.
    console.readKey();
}

}  // namespace zarb
