// The match's set-up: the board, the two player boxes, the apples and the start wait.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frontends/headless/headless.h"
#include "game/playfield.h"
#include "game/match/match.h"
#include "game/game.h"

namespace zarb {
namespace {

using headless::HeadlessRig;

// Runs the match set-up on an in-memory console and compares the board, the boxes and the returned
// state with values worked out by hand. The set-up ends in a wait for a key, so the tests reach it
// through setUpWaiting, whose hook notes the cursor and supplies the key. What was drawn is then
// read from the console, and pauses, tones and seeds from the rig's records. Expected box colours
// come from onGreen, which keeps the text colour in the low four bits and puts green above them.
constexpr TextAttribute onGreen(int colour) { return static_cast<TextAttribute>(colour | kGreen << 4); }

struct Cursor {
    int column = 0;
    int row = 0;
};

// Runs the set-up to its start wait, noting where the text cursor stands there.
MatchState setUpWaiting(HeadlessRig& rig, Game& game, Cursor& atWait) {
    // The hook runs when the set-up finds no key to read. It has to queue one itself, or the wait
    // would not be answered and setUpMatch could not return its state.
    rig.keys.onWait([&] {
        atWait = {rig.console.cursorColumn(), rig.console.cursorRow()};
        rig.keys.key('x');
    });
    return setUpMatch(game);
}

TEST(MatchSetUp, FillsTheFirstThousandFreeCellsWhenEveryDrawIsZero) {
    HeadlessRig rig;
    Game game(rig.console);
    game.delayUnit = 10;
    // The first apple starts on player two's head at (49, 49); its search runs over the border
    // of column 50 and row 50 and goes on at (2, 2), which holds player one's head.
    std::vector<uint32_t> draws(2 * kMatchApples, 0);
    // A draw becomes a coordinate by adding 2, so 47 gives 49 and 0 gives 2. Two draws go to each
    // apple; the zeros send the later apples to (2, 2), from where the search must find the next
    // free cell.
    draws[0] = 47;
    draws[1] = 47;
    rig.random.queue(draws);
    Cursor atWait;
    MatchState match = setUpWaiting(rig, game, atWait);

    int apples = 0;
    int freeCells = 0;
    for (int row = 2; row <= 49; ++row) {
        for (int column = 2; column <= 49; ++column) {
            const bool head = (column == 2 && row == 2) || (column == 49 && row == 49);
            uint8_t glyph = rig.console.cellGlyph(column, row);
            if (head) {
                EXPECT_EQ(glyph, kGlyphFace);
                EXPECT_EQ(rig.console.cellAttribute(column, row), kHeadAttribute);
                continue;
            }
            // Reading order from (3, 2), passing over the heads: 1000 apples reach (42, 22).
            const bool expectApple = row < 22 || (row == 22 && column <= 42);
            // Rows 2 to 21 hold 20 * 48 = 960 cells, less player one's head 959. The other 41
            // apples fill row 22 from column 2 to 42.
            EXPECT_EQ(glyph, expectApple ? kGlyphApple : kGlyphSpace) << column << "," << row;
            if (glyph == kGlyphApple) {
                ++apples;
                EXPECT_EQ(rig.console.cellAttribute(column, row), kAppleAttribute);
            }
            if (glyph == kGlyphSpace) ++freeCells;
        }
    }
    EXPECT_EQ(apples, 1000);
    EXPECT_EQ(freeCells, 48 * 48 - 2 - 1000);
    // The border is the square of rows and columns 1 and 50, so one index walks all four sides and
    // meets the corners twice.
    for (int i = 1; i <= 50; ++i) {
        for (auto [column, row] : {std::pair{1, i}, {50, i}, {i, 1}, {i, 50}}) {
            EXPECT_EQ(rig.console.cellGlyph(column, row), kGlyphBlock);
            EXPECT_EQ(rig.console.cellAttribute(column, row), kWallAttribute);
        }
    }

    // Seeded before the apples, and waiting with the cursor on player one's head.
    EXPECT_EQ(rig.random.seeds.size(), 1u);
    EXPECT_EQ(atWait.column, 2);
    EXPECT_EQ(atWait.row, 2);
    EXPECT_TRUE(rig.clock.sleeps().empty());
    EXPECT_TRUE(rig.tones.entries().empty());

    EXPECT_EQ(match.playerOne.headColumn, 2);
    EXPECT_EQ(match.playerOne.headRow, 2);
    EXPECT_EQ(match.playerOne.heading, Heading::Right);
    EXPECT_EQ(match.playerTwo.headColumn, 49);
    EXPECT_EQ(match.playerTwo.headRow, 49);
    EXPECT_EQ(match.playerTwo.heading, Heading::Left2);
    for (const TwoPlayerWorm* worm : {&match.playerOne, &match.playerTwo}) {
        EXPECT_EQ(worm->wormLength, 1);
        EXPECT_EQ(worm->score, 0);
    }
    // Player two's trail lies on its own start cell, so no apple is touched by its first moves.
    EXPECT_EQ(match.playerOne.slot(2500), (TrailSlot{2, 2}));
    EXPECT_EQ(match.playerTwo.slot(1), (TrailSlot{49, 49}));
    EXPECT_EQ(match.playerTwo.slot(2500), (TrailSlot{49, 49}));
    EXPECT_EQ(match.appleCount, 1000);
    // Ten times the delay unit of 10.
    EXPECT_EQ(match.stepPause, 100);
    EXPECT_EQ(match.timeCounter, 0);
    EXPECT_FALSE(match.crashed);
    // The 'x' that ended the wait is not kept: lastKey still has its starting value.
    EXPECT_EQ(match.lastKey, kKeyRight);
}

struct BoxColours {
    int16_t colourOne;
    int16_t colourTwo;
};

class MatchBoxes : public ::testing::TestWithParam<BoxColours> {};

TEST_P(MatchBoxes, AreDrawnCellForCellWithTheFieldsInTheirColumns) {
    HeadlessRig rig;
    Game game(rig.console);
    // The RYCHLOST field shows ten times this unit, hence the 1000 in the rows checked below.
    game.delayUnit = 100;
    game.wormColour1 = GetParam().colourOne;
    game.wormColour2 = GetParam().colourTwo;
    Cursor atWait;
    setUpWaiting(rig, game, atWait);
    const Console& console = rig.console;

    auto frameRow = [](int row, int top, int divider, int bottom) {
        return row == top || row == divider || row == bottom;
    };
    for (int row = 1; row <= 30; ++row) {
        const bool boxOne = row <= 15;
        const int top = boxOne ? 1 : 16;
        const bool line = frameRow(row, top, boxOne ? 5 : 20, boxOne ? 15 : 30);
        for (int column = 51; column <= 79; ++column) {
            const bool side = column == 51 || column == 79;
            // The divider and bottom rows count as inside, so in box one just the top row and the
            // two side columns lack the green: (60, 1) is plain yellow, while (60, 5) is a block
            // in yellow on green.
            const bool inside = !side && row > top;
            TextAttribute expected;
            if (boxOne) expected = inside ? onGreen(game.wormColour1) : static_cast<TextAttribute>(game.wormColour1);
            else expected = onGreen(game.wormColour2);  // its frame too is drawn on green
            EXPECT_EQ(console.cellAttribute(column, row), expected) << column << "," << row;
            if (line || side) {
                EXPECT_EQ(console.cellGlyph(column, row), kGlyphBlock) << column << "," << row;
            }
        }
    }
    for (int row = 1; row <= 50; ++row) EXPECT_EQ(console.cellGlyph(80, row), kGlyphSpace) << row;
    for (int row = 31; row <= 50; ++row)
        EXPECT_EQ(rig.rowText(row, 51, 79), std::string(29, ' ')) << row;

    EXPECT_EQ(rig.rowText(3, 52, 78), "         HRAC 1            ");
    EXPECT_EQ(rig.rowText(7, 52, 78), " RYCHLOST : 1000           ");
    EXPECT_EQ(rig.rowText(9, 52, 78), " DELKA    : 1              ");
    EXPECT_EQ(rig.rowText(11, 52, 78), " CAS      : 0              ");
    EXPECT_EQ(rig.rowText(13, 52, 78), " SCORE    : 0              ");
    EXPECT_EQ(rig.rowText(18, 52, 78), "         HRAC 2            ");
    EXPECT_EQ(rig.rowText(22, 52, 78), " RYCHLOST : 1000           ");
    EXPECT_EQ(rig.rowText(24, 52, 78), " DELKA    : 1              ");
    EXPECT_EQ(rig.rowText(26, 52, 78), " CAS      : 0              ");
    EXPECT_EQ(rig.rowText(28, 52, 78), " SCORE    : 0              ");
}

INSTANTIATE_TEST_SUITE_P(Colours, MatchBoxes,
                         ::testing::Values(BoxColours{kYellow, kBlue},
                                           // player one chose player two's blue: all alike
                                           BoxColours{kBlue, kBlue}));

TEST(MatchSetUp, CutsALongNameAtTheBoxEdge) {
    HeadlessRig rig;
    Game game(rig.console);
    game.delayUnit = 10;
    game.playerName1 = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    Cursor atWait;
    setUpWaiting(rig, game, atWait);

    // The name starts in column 61 and the frame stands in column 79, which leaves 18 columns: A
    // to R.
    EXPECT_EQ(rig.rowText(3, 61, 80), std::string("ABCDEFGHIJKLMNOPQR") + char(kGlyphBlock) + ' ');
    EXPECT_EQ(rig.console.cellAttribute(79, 3), kYellow);
    // Uncut, the 26 letters would pass column 80 and go on in row 4, with 'U' landing on this wall
    // cell.
    EXPECT_EQ(rig.console.cellGlyph(1, 4), kGlyphBlock);
    EXPECT_EQ(rig.console.cellAttribute(1, 4), kWallAttribute);
    // The cut applies to the drawn text; the stored name keeps its full length.
    EXPECT_EQ(game.playerName1, "ABCDEFGHIJKLMNOPQRSTUVWXYZ");
}

}  // namespace
}  // namespace zarb
