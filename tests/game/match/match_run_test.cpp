// Whole matches as the main menu runs them: the start wait, the end and the way back.
#include <gtest/gtest.h>

#include "frontends/headless/headless.h"
#include "game/match/match.h"
#include "game/game.h"

namespace zarb {
namespace {

using headless::HeadlessRig;
using headless::runUntilEnd;

class WholeMatch : public ::testing::Test {
protected:
    void SetUp() override {
        game.delayUnit = 10;
        game.menuRow = 23;
        game.menuColumn = 40;
    }

    void expectBackOnTheMenu() {
        EXPECT_EQ(game.menuRow, 25);
        EXPECT_EQ(game.menuColumn, 30);
        EXPECT_EQ(backgroundOf(rig.console.currentAttribute()), kBlack);
        for (const Cell& c : rig.console.grid().cells()) {
            ASSERT_EQ(c.glyph, kGlyphSpace);
            ASSERT_EQ(c.attribute, rig.console.currentAttribute());
        }
        EXPECT_TRUE(rig.tones.entries().empty());  // the match is silent
    }

    HeadlessRig rig;
    Game game{rig.console};
};

TEST_F(WholeMatch, EscAtTheStartIsThrownAwayAndEscInPlayEndsAfterThatStep) {
    rig.keys.esc().key(kKeyEsc, 100);
    EXPECT_EQ(runUntilEnd([&] { runTwoPlayerMatch(game); }), std::nullopt);
    EXPECT_EQ(rig.keys.pending(), 0u);
    EXPECT_EQ(rig.clock.sleeps(), std::vector<uint32_t>{100});  // one step, and no other pause
    expectBackOnTheMenu();
}

TEST_F(WholeMatch, AnArrowAtTheStartTurnsPlayerOneAfterItsFirstStep) {
    rig.keys.down();
    MatchState match = setUpMatch(game);
    EXPECT_TRUE(rig.console.keyWaiting());  // the scan code is left for the first step
    EXPECT_FALSE(playMatchStep(game, match));
    EXPECT_EQ(match.lastKey, kKeyDown);
    EXPECT_EQ(match.playerOne.headColumn, 3);
    EXPECT_EQ(match.playerOne.heading, Heading::Down);
    EXPECT_FALSE(playMatchStep(game, match));
    EXPECT_EQ(match.playerOne.headColumn, 3);
    EXPECT_EQ(match.playerOne.headRow, 3);
}

TEST_F(WholeMatch, ACrashShowsTheFinalBoardUntilAKeyThenReturnsToTheMenu) {
    // Untouched, both worms run straight into the border in the same step, the 48th.
    rig.keys.key('x');
    int waits = 0;
    rig.keys.onWait([&] {
        ++waits;
        EXPECT_EQ(rig.clock.sleeps().size(), 48u);
        for (auto [column, row] : {std::pair{50, 2}, {1, 49}}) {
            EXPECT_EQ(rig.console.cellGlyph(column, row), kGlyphFace);
            EXPECT_EQ(rig.console.cellAttribute(column, row), 5);
        }
        rig.keys.key('x');
    });
    EXPECT_EQ(runUntilEnd([&] { runTwoPlayerMatch(game); }), std::nullopt);
    EXPECT_EQ(waits, 1);
    EXPECT_EQ(rig.keys.pending(), 0u);
    expectBackOnTheMenu();
}

}  // namespace
}  // namespace zarb
