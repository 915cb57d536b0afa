// The level layouts and the placing of apples: where walls stand, which cells apples may take,
// and how the search for a free cell runs.
#include <gtest/gtest.h>

#include <vector>

#include "game/campaign/levels.h"
#include "game/playfield.h"
#include "tests/game/campaign/campaign_fixture.h"

namespace zarb::campaign_tests {
namespace {

using Levels = CampaignFixture;

// Both the glyph and the attribute must match, so a block in another colour is not counted. The
// scan covers the whole screen, the side panel's columns included.
int countCells(const Console& console, uint8_t glyph, TextAttribute attribute) {
    int n = 0;
    for (int r = 1; r <= kRows; ++r)
        for (int c = 1; c <= kColumns; ++c) n += console.cellGlyph(c, r) == glyph && console.cellAttribute(c, r) == attribute;
    return n;
}

TEST(LevelTable, WallsAndApplesOfEachLevel) {
    struct Case {
        int16_t level;
        int16_t apples;
        // In level 2, for example, column 26 from row 11 to 40 and row 25 from column 11 to 40
        // have 30 cells each and cross at (26, 25), so 30 + 30 - 1 = 59.
        int wallCells;  // counted by hand from the layout, shared cells once
        std::vector<Place> walls;
        std::vector<Place> free;
    };
    const Case cases[] = {
        {1, 10, 0, {}, {{25, 25}}},
        {2, 30, 59, {{26, 11}, {26, 40}, {26, 25}, {11, 25}, {40, 25}}, {{26, 10}, {41, 25}}},
        {3, 30, 87, {{11, 11}, {39, 40}, {25, 26}}, {{25, 25}, {40, 26}}},
        {4, 30, 120, {{11, 11}, {21, 40}, {31, 20}, {41, 40}}, {{41, 41}, {12, 20}}},
        {5, 30, 216, {{4, 4}, {47, 4}, {14, 47}, {37, 47}, {25, 4}}, {{25, 48}, {25, 3}}},
        {6, 200, 0, {}, {{25, 25}}},
        {7, 35, 496, {{10, 10}, {40, 40}, {25, 24}}, {{25, 11}, {41, 10}, {9, 40}}},
        {8, 40, 121, {{3, 3}, {48, 48}, {11, 26}, {39, 26}}, {{3, 2}, {40, 26}}},
        {9, 50, 113, {{11, 11}, {37, 11}, {39, 11}, {11, 40}, {38, 40}, {39, 40}}, {{38, 11}, {25, 25}}},
        {10, 500, 0, {}, {{25, 25}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        CampaignScene scene;
        Console& console = scene.rig.console;
        console.clearScreen();
        // The border is left undrawn because its cells have the walls' glyph and attribute and
        // would add to the count.
        drawLevelWalls(console, c.level);
        EXPECT_EQ(appleCountOf(c.level), c.apples);
        EXPECT_EQ(countCells(console, kGlyphBlock, kWallAttribute), c.wallCells);
        for (Place p : c.walls) EXPECT_EQ(console.cellGlyph(p.column, p.row), kGlyphBlock) << p.column << "," << p.row;
        for (Place p : c.free) EXPECT_EQ(console.cellGlyph(p.column, p.row), kGlyphSpace) << p.column << "," << p.row;
        // Row 2 stays free everywhere: the worm's first steps to the right never meet a wall.
        EXPECT_EQ(scene.text(1, 2, 50), std::string(50, ' '));
        // Walls stand inside the playfield only.
        EXPECT_EQ(scene.text(51, 1, 30), std::string(30, ' '));
    }
    // A won campaign ends with its level at 11, one past the last, so the lookup has to answer 0
    // there too.
    EXPECT_EQ(appleCountOf(11), 0);
}

// Fills the free cells reachable from (2, 2) without crossing a wall.
std::vector<std::vector<bool>> reachable(const Console& console) {
    // The extra row and column let the 1-based screen places index the grid directly. The row
    // comes first, while a Place names its column first.
    std::vector<std::vector<bool>> seen(kRows + 1, std::vector<bool>(kColumns + 1, false));
    std::vector<Place> todo = {{2, 2}};
    seen[2][2] = true;
    while (!todo.empty()) {
        Place p = todo.back();
        todo.pop_back();
        for (Place n : {Place{p.column + 1, p.row}, Place{p.column - 1, p.row}, Place{p.column, p.row + 1}, Place{p.column, p.row - 1}}) {
            // The range test comes first so that seen is not indexed outside the field. A cell is
            // marked when it is pushed, so it enters the list once and the loop ends.
            if (n.column < 1 || n.column > 50 || n.row < 1 || n.row > 50 || seen[n.row][n.column]) continue;
            if (console.cellGlyph(n.column, n.row) == kGlyphBlock) continue;
            seen[n.row][n.column] = true;
            todo.push_back(n);
        }
    }
    return seen;
}

// The first half shows that the inside can be reached, down to its corner at column 38, row 39.
// The second plugs the gap and expects the inside to be cut off, which proves there is no other
// way in.
TEST_F(Levels, TheLevel9BoxOpensOnlyAt38_11) {
    Console& console = rig.console;
    console.clearScreen();
    drawLevelWalls(console, 9);
    drawBorder(console);
    EXPECT_TRUE(reachable(console)[20][20]);
    EXPECT_TRUE(reachable(console)[39][38]);

    console.setCellGlyph(38, 11, kGlyphBlock);
    auto closed = reachable(console);
    for (int r = 12; r <= 39; ++r)
        for (int c = 12; c <= 38; ++c) EXPECT_FALSE(closed[r][c]) << c << "," << r;
}

TEST(Apples, NeverOnAWallTheBorderTheHeadOrAnotherApple) {
    for (int16_t level = 1; level <= kLastLevel; ++level) {
        for (uint32_t timeOfDay : {1u, 40'000'000u}) {
            SCOPED_TRACE(::testing::Message() << "level " << level << ", seed " << timeOfDay);
            CampaignScene scene;
            scene.rig.clock.setTimeOfDay(timeOfDay);
            scene.campaign.level = level;
            scene.rig.keys.key(' ');
            AttemptState attempt = setUpAttempt(scene.game, scene.campaign);

            Console& console = scene.rig.console;
            // An apple put on another apple would leave this count short. One put on a wall or the
            // border would lower the block count compared below.
            EXPECT_EQ(countCells(console, kGlyphApple, kAppleAttribute), attempt.appleCount);
            EXPECT_EQ(countCells(console, kGlyphApple, 7), 0);
            CampaignScene walls;  // the same level's walls and border alone
            walls.rig.console.clearScreen();
            drawLevelWalls(walls.rig.console, level);
            drawBorder(walls.rig.console);
            EXPECT_EQ(countCells(console, kGlyphBlock, kWallAttribute), countCells(walls.rig.console, kGlyphBlock, kWallAttribute));
            EXPECT_EQ(console.cellGlyph(2, 2), kGlyphFace);
            int inField = 0;
            // The whole-screen count would also accept apples on the side panel. Counting columns
            // and rows 2 to 49 alone and getting the same number places them all inside the
            // border.
            for (int r = 2; r <= 49; ++r)
                for (int c = 2; c <= 49; ++c) inField += console.cellGlyph(c, r) == kGlyphApple;
            EXPECT_EQ(inField, attempt.appleCount);
        }
    }
}

TEST_F(Levels, AppleSearchRunsRightThenDownAndWrapsToTheStart) {
    Console& console = rig.console;
    console.clearScreen();
    drawBorder(console);
    // The head is set by hand because only the border and the apples are drawn here. Without it
    // the second apple would stop at (2, 2) instead of (3, 2).
    console.setCellGlyph(2, 2, kGlyphFace);
    // Each apple draws its row first, then its column, both 2 + a draw below 48.
    rig.random.queue({47, 47, 47, 47, 0, 5, 0, 5, 10, 20});
    // The draws 47, 47 give (49, 49) twice: the first apple takes it, and the second searches on,
    // wraps and lands on (3, 2). The draws 0, 5 give row 2, column 7 twice, so the fourth apple
    // moves on to column 8. The draws 10, 20 give row 12, column 22.
    placeApples(console, 5);
    EXPECT_EQ(console.cellGlyph(49, 49), kGlyphApple);
    EXPECT_EQ(console.cellGlyph(3, 2), kGlyphApple);  // past the border cells and the head
    EXPECT_EQ(console.cellGlyph(7, 2), kGlyphApple);
    EXPECT_EQ(console.cellGlyph(8, 2), kGlyphApple);  // on along the row from a taken cell
    EXPECT_EQ(console.cellGlyph(22, 12), kGlyphApple);
    EXPECT_EQ(console.cellAttribute(22, 12), kAppleAttribute);
    EXPECT_EQ(countCells(console, kGlyphApple, kAppleAttribute), 5);
}

}  // namespace
}  // namespace zarb::campaign_tests
