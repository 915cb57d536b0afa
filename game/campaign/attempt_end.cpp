#include "game/campaign/attempt_end.h"

#include <array>
#include <string_view>

#include "console/console.h"
#include "console/picture.h"
#include "game/campaign/levels.h"
#include "game/game.h"

namespace zarb {

namespace {

// The three lines of the box, 12 characters each, written from column 21 of rows 24..26.
using BoxText = std::array<std::string_view, 3>;
constexpr std::string_view kBlankLine = "            ";
constexpr BoxText kWonText = {kBlankLine, " VYHRAL SI  ", kBlankLine};
constexpr BoxText kChampionText = {" Jses       ", " absolutni  ", " vitez !!!  "};
constexpr BoxText kLostText = {kBlankLine, " PROHRAL SI ", kBlankLine};

// A red frame of blocks around columns 21..32 of rows 24..26, then the light grey background
// of the text (15 as a background colour keeps only its low three bits).
void drawBoxFrame(Console& console) {
    console.setTextColour(kRed);
    for (int c = 20; c <= 33; ++c) {
        writeBlockAt(console, c, 23);
        writeBlockAt(console, c, 27);
    }
    for (int r = 24; r <= 26; ++r) {
        writeBlockAt(console, 33, r);
        writeBlockAt(console, 20, r);
    }
    console.setBackColour(kWhite);
}

void writeBoxText(Console& console, const BoxText& text) {
    for (int line = 0; line < 3; ++line) {
        console.moveCursor(21, 24 + line);
        console.writeText(text[static_cast<std::size_t>(line)]);
        console.newLine();
    }
}

// " STRACIS ", a heart and two blanks: a life is lost, the level is played again.
void writeLifeLostText(Console& console) {
    console.moveCursor(21, 24);
    console.writeText(kBlankLine);
    console.newLine();
    console.moveCursor(21, 25);
    console.writeText(" STRACIS ");
    console.writeGlyph(kGlyphHeart);
    console.writeText("  ");
    console.newLine();
    console.moveCursor(21, 26);
    console.writeText(kBlankLine);
    console.newLine();
}

}  // namespace

bool finishAttempt(Game& game, CampaignState& campaign, AttemptState& attempt) {
    Console& console = game.console;
    const bool quit = attempt.lastKey == kKeyEsc;
    const bool completed = attempt.wormLength - 1 == attempt.appleCount;

    if (completed) {
        drawBoxFrame(console);
        writeBoxText(console, kWonText);
        campaign.level = static_cast<int16_t>(campaign.level + 1);
        if (campaign.level == kLastLevel + 1) writeBoxText(console, kChampionText);
    } else {
        // Only Enter leaves this box; every other key value draws it again.
        do {
            drawBoxFrame(console);
            if (quit || campaign.lives <= 0)
                writeBoxText(console, kLostText);
            else
                writeLifeLostText(console);
            attempt.lastKey = console.readKey();
        } while (attempt.lastKey != kKeyEnter);
    }

    campaign.score = chargedScore(campaign.score, attempt.timeCounter);
    (void)console.readKey();  // one value only: an arrow leaves its scan code for the next reader

    return !quit && campaign.lives > 0 && campaign.level != kLastLevel + 1;
}

}  // namespace zarb
