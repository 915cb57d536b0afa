#include "game/campaign/side_panel.h"

#include <string_view>

#include "console/console.h"
#include "game/game.h"

namespace zarb {

namespace {

// Attributes written straight into the panel's cells.
constexpr TextAttribute kMagentaFill = 85;  // magenta on magenta: the face and the level box
constexpr TextAttribute kEyeFill = 119;     // light grey on light grey
constexpr TextAttribute kPupilFill = 34;    // green on green
constexpr TextAttribute kBlankFill = 255;   // blinking white on light grey; shows light grey on spaces

void block(Console& console, int column, int row) {
    console.moveCursor(column, row);
    console.writeGlyph(kGlyphBlock);
}

void fill(Console& console, int fromColumn, int toColumn, int fromRow, int toRow, TextAttribute attribute) {
    for (int r = fromRow; r <= toRow; ++r)
        for (int c = fromColumn; c <= toColumn; ++c) console.setCellAttribute(c, r, attribute);
}

// A pupil is a 4 x 4 square; the right one stands 11 columns right of the left one.
void fillPupils(Console& console, int column, int row, TextAttribute attribute) {
    fill(console, column, column + 3, row, row + 3, attribute);
    fill(console, column + 11, column + 14, row, row + 3, attribute);
}

// A box outline of blocks: the four corners inset by one, the long sides between them.
void eyeOutline(Console& console, int left, int right) {
    block(console, left, 20);
    block(console, right, 20);
    block(console, left, 27);
    block(console, right, 27);
    for (int c = left + 1; c <= right - 1; ++c) {
        block(console, c, 19);
        block(console, c, 28);
    }
    for (int r = 21; r <= 26; ++r) {
        block(console, left - 1, r);
        block(console, right + 1, r);
    }
}

// The name, cut at the value box's edge so that it never runs over the frame or the playfield.
void writeName(Console& console, const std::string& name) {
    console.moveCursor(61, 3);
    console.writeText(std::string_view(name).substr(0, kPanelNameWidth));
}

void writeValues(Console& console, const AttemptState& attempt, int16_t shownScore) {
    console.moveCursor(53, 7);
    console.writeText("RYCHLOST : ");
    console.writeNumber(attempt.stepPause);
    console.moveCursor(53, 9);
    console.writeText("DELKA    : ");
    console.writeNumber(attempt.wormLength);
    console.moveCursor(53, 11);
    console.writeText("CAS      : ");
    console.writeNumber(attempt.timeCounter / 10);
    console.moveCursor(53, 13);
    console.writeText("SCORE    : ");
    console.writeNumber(shownScore);
}

struct PupilPlace {
    int16_t column;
    int16_t row;
};

PupilPlace pupilPlaceFor(Heading heading) {
    switch (heading) {
        case Heading::Right:
        case Heading::Right2: return {60, 22};
        case Heading::Left:
        case Heading::Left2: return {56, 22};
        case Heading::Up:
        case Heading::Up2: return {58, 20};
        case Heading::Down:
        case Heading::Down2: return {58, 24};
    }
    return {58, 22};
}

}  // namespace

void drawLives(Console& console, int16_t lives) {
    console.setTextColour(kRed);
    if (lives <= 0) return;
    if (lives <= 3) {
        for (int i = 0; i < lives; ++i) console.writeGlyph(kGlyphHeart);
        return;
    }
    console.writeNumber(lives);
    console.writeGlyph('x');
    console.writeGlyph(kGlyphHeart);
}

void drawSidePanel(Game& game, const CampaignState& campaign, AttemptState& attempt) {
    Console& console = game.console;

    // 1. The frame in the worm's colour on black.
    console.setTextColour(game.wormColour1);
    for (int c = 51; c <= 79; ++c) {
        block(console, c, 1);
        block(console, c, 15);
        block(console, c, 5);
    }
    for (int r = 2; r <= 50; ++r) {
        block(console, 51, r);
        block(console, 79, r);
    }

    // 2, 3. The value box on green, which also recolours the frame of rows 5 and 15 inside it.
    console.setBackColour(kGreen);
    fill(console, 52, 78, 2, 15, static_cast<TextAttribute>(game.wormColour1 + 32));
    writeName(console, game.playerName1);
    writeValues(console, attempt, campaign.score);

    // 4. The face outline.
    fill(console, 54, 76, 18, 40, kMagentaFill);
    console.setTextColour(kBlack);
    block(console, 54, 18);
    block(console, 76, 18);
    block(console, 54, 40);
    block(console, 76, 40);
    console.setTextColour(kMagenta);
    block(console, 54, 19);
    block(console, 76, 19);
    block(console, 55, 18);
    block(console, 75, 18);
    block(console, 54, 39);
    block(console, 76, 39);
    block(console, 55, 40);
    block(console, 75, 40);
    for (int c = 56; c <= 74; ++c) {
        block(console, c, 17);
        block(console, c, 41);
    }
    for (int r = 20; r <= 38; ++r) {
        block(console, 53, r);
        block(console, 77, r);
    }

    // 5, 6. The eyes.
    fill(console, 56, 63, 20, 27, kEyeFill);
    console.setTextColour(kBlack);
    eyeOutline(console, 56, 63);
    fill(console, 67, 74, 20, 27, kEyeFill);
    eyeOutline(console, 67, 74);

    // 7. The pupils, looking straight ahead.
    attempt.pupilColumn = 58;
    attempt.pupilRow = 22;
    fillPupils(console, attempt.pupilColumn, attempt.pupilRow, kPupilFill);

    // 8. The mouth with its lips, the line between the jaws and the teeth.
    fill(console, 56, 74, 31, 38, kBlankFill);
    console.setTextColour(kRed);
    block(console, 56, 31);
    block(console, 74, 31);
    block(console, 56, 38);
    block(console, 74, 38);
    for (int c = 57; c <= 73; ++c) {
        block(console, c, 30);
        block(console, c, 39);
    }
    for (int r = 32; r <= 37; ++r) {
        block(console, 55, r);
        block(console, 75, r);
    }
    console.setTextColour(kBlack);
    for (int c = 56; c <= 74; ++c) block(console, c, 35);
    for (int r = 31; r <= 38; ++r)
        for (int c : {58, 61, 65, 69, 72}) block(console, c, r);

    // 9. The level box.
    fill(console, 57, 73, 43, 50, kMagentaFill);
    console.setTextColour(game.wormColour1);
    console.setBackColour(kMagenta);
    for (int c = 57; c <= 73; ++c) {
        block(console, c, 42);
        block(console, c, 47);
    }
    for (int r = 43; r <= 46; ++r) {
        block(console, 56, r);
        block(console, 74, r);
    }
    for (int r = 48; r <= 50; ++r) {
        block(console, 56, r);
        block(console, 74, r);
    }

    // 10. The level and the lives.
    console.moveCursor(62, 45);
    console.writeText("LEVEL ");
    console.writeNumber(campaign.level);
    console.setTextColour(game.wormColour1);
    console.moveCursor(61, 49);
    console.writeText("ZIVOTY ");
    drawLives(console, campaign.lives);
}

void refreshSidePanel(Game& game, const CampaignState& campaign, const AttemptState& attempt) {
    Console& console = game.console;
    console.setBackColour(kMagenta);
    console.setTextColour(game.wormColour1);
    console.moveCursor(61, 49);
    console.writeText("ZIVOTY ");
    drawLives(console, campaign.lives);

    console.setTextColour(game.wormColour1);
    console.setBackColour(kGreen);
    writeName(console, game.playerName1);
    writeValues(console, attempt, chargedScore(campaign.score, attempt.timeCounter));
}

void lookToward(Console& console, AttemptState& attempt, Heading heading) {
    fillPupils(console, attempt.pupilColumn, attempt.pupilRow, kBlankFill);
    PupilPlace place = pupilPlaceFor(heading);
    attempt.pupilColumn = place.column;
    attempt.pupilRow = place.row;
    fillPupils(console, attempt.pupilColumn, attempt.pupilRow, kPupilFill);
}

}  // namespace zarb
