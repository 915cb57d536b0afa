// The intro: its pictures at each pause, its tones and pauses in virtual time, and the keys it
// leaves for the menu.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "frontends/headless/headless.h"
#include "console/picture.h"
#include "content/pictures.h"
#include "game/game.h"
#include "game/shell/intro.h"

namespace zarb {
namespace {

using headless::ToneLog;

// Plays the intro to its end on headless devices and checks the record it leaves: tones and sleeps
// by virtual tick, and the screen at each pause. IntroRig runs the whole intro in its constructor,
// so its users read finished logs. Its members stand in dependency order: the clock, the devices
// built on it, the console, then the game. At the units 10 and 1000 there is one screen for each
// sleep, so the pause indexes below serve for both. The last test must queue keys before the intro
// starts and therefore builds a rig of another kind.
struct IntroRig {
    headless::VirtualClock clock;
    headless::ScriptedKeyboard keys{clock};
    ToneLog tones{clock};
    headless::RecordingDisplay display{clock};
    headless::FixedRandom random;
    headless::FaultyFileSystem files;
    Console console{display, keys, tones, clock, random, files};
    Game game{console};

    // The unit has to be set before playIntro, whose scaled pauses are multiples of it. Clearing
    // first gives the cells attribute 7, which the banner test expects around the picture.
    explicit IntroRig(int16_t delayUnit) {
        game.delayUnit = delayUnit;
        console.clearScreen();
        playIntro(game);
    }
};

// The sweep plays 400 to 1080 Hz in steps of 10, which is 69 tones; the title plays 400 to 2500 Hz
// in steps of 100, which is 22.
constexpr int kSweepPauses = 69, kTitleSteps = 22;
// Indexes of the screens shown at the pauses, in order.
constexpr std::size_t kFixedPause = kSweepPauses;
constexpr std::size_t kLinePause = kFixedPause + 1;
constexpr std::size_t kFirstTitleStep = kLinePause + 1;

// Both column bounds are included, so 35 to 46 gives 12 characters. The colours are lost here and
// need a check of their own.
std::string rowOf(const ScreenGrid& grid, int row, int from, int to) {
    std::string text;
    for (int c = from; c <= to; ++c) text.push_back(static_cast<char>(grid.at(c, row).glyph));
    return text;
}

// Cells other than `blank`, outside the given rows.
int markedCellsOutside(const ScreenGrid& grid, int fromRow, int toRow, Cell blank = {kGlyphSpace, kRed}) {
    // A cell counts if its glyph or its colour differs, so a space in the wrong colour is found
    // too. The skipped rows are left out over their full width.
    int count = 0;
    for (int r = 1; r <= kRows; ++r) {
        if (r >= fromRow && r <= toRow) continue;
        for (int c = 1; c <= kColumns; ++c) {
            if (grid.at(c, r) != blank) ++count;
        }
    }
    return count;
}

TEST(Intro, TonesAndPausesFollowTheDelayUnit) {
    IntroRig rig(10);

    std::vector<int> expectedTones;
    for (int hz = 400; hz <= 1080; hz += 10) expectedTones.push_back(hz);
    for (int hz = 400; hz <= 2500; hz += 100) expectedTones.push_back(hz);
    EXPECT_EQ(rig.tones.starts(), expectedTones);

    // In units of 10 ticks: 1 for each sweep tone, 60 for the line, 5 for each title step. The
    // 5000 does not scale.
    std::vector<uint32_t> expectedSleeps(kSweepPauses, 10);
    expectedSleeps.push_back(5000);
    expectedSleeps.push_back(600);
    expectedSleeps.insert(expectedSleeps.end(), kTitleSteps, 50);
    EXPECT_EQ(rig.clock.sleeps(), expectedSleeps);
    EXPECT_EQ(rig.clock.now(), 69u * 10 + 5000 + 60u * 10 + 110u * 10);

    // Each tone sounds through exactly its own pause and is stopped after it.
    const auto& log = rig.tones.entries();
    // Entry 2i starts tone i and entry 2i + 1 stops it with 0 Hz. The size is asserted first
    // because the loop reads in pairs.
    ASSERT_EQ(log.size(), expectedTones.size() * 2);
    std::vector<uint64_t> lengths;
    for (std::size_t i = 0; i < log.size(); i += 2) {
        EXPECT_EQ(log[i + 1].hz, 0) << i;
        lengths.push_back(log[i + 1].tick - log[i].tick);
    }
    EXPECT_EQ(lengths.front(), 10u);
    EXPECT_EQ(lengths[kSweepPauses - 1], 10u);
    EXPECT_EQ(lengths[kSweepPauses], 50u);
    EXPECT_EQ(lengths.back(), 50u);
    // The sweep ends before the fixed pause; the title starts after "Uvadi hru...".
    EXPECT_EQ(log[2 * kSweepPauses - 1].tick, 690u);
    // Entry 137 was the last stop of the sweep; entry 138 is the first title tone, at tick 6290.
    EXPECT_EQ(log[2 * kSweepPauses].tick, 690u + 5000 + 600);
}

TEST(Intro, DelayUnitZeroLeavesOnlyTheFixedPause) {
    IntroRig rig(0);
    // A pause of zero length leaves no entry among the sleeps, yet all 69 + 22 tones are started.
    EXPECT_EQ(rig.clock.sleeps(), std::vector<uint32_t>{5000});
    EXPECT_EQ(rig.clock.now(), 5000u);
    EXPECT_EQ(rig.tones.starts().size(), 91u);
}

TEST(Intro, SlowestPaceHoldsTheLineFor60000Ticks) {
    IntroRig rig(1000);
    ASSERT_EQ(rig.clock.sleeps().size(), 93u);
    // 60 * 1000 is above 32767, so a product cut down to the unit's own int16_t would give a wrong
    // pause here.
    EXPECT_EQ(rig.clock.sleeps()[kLinePause], 60000u);
    EXPECT_EQ(rig.clock.now(), 69000u + 5000 + 60000 + 110000);
}

TEST(Intro, StudioBannerStandsOverTheGrowingBar) {
    IntroRig rig(10);
    const Cell kStartBlank{kGlyphSpace, 7};  // the screen start-up cleared
    ASSERT_EQ(rig.display.frames.size(), 93u);

    const ScreenGrid& first = rig.display.frames.front().grid;
    for (int row = 21; row <= 30; ++row) {
        for (int c = 1; c <= kColumns; ++c) {
            const Cell cell = first.at(c, row);
            const bool inBanner = c >= 6 && c <= 74;
            SCOPED_TRACE(::testing::Message() << c << "," << row);
            if (!inBanner) {
                EXPECT_EQ(cell, kStartBlank);
            } else {
                EXPECT_EQ(cell.attribute, kRed);
                EXPECT_TRUE(cell.glyph == kGlyphBlock || cell.glyph == kGlyphSpace);
            }
        }
    }
    // The loop above would accept a banner made of red spaces alone, so the top row must hold at
    // least one block.
    EXPECT_NE(rowOf(first, 21, 6, 74).find(static_cast<char>(kGlyphBlock)), std::string::npos);

    // One more block at every pause, the last in column 74.
    const std::string block(1, static_cast<char>(kGlyphBlock));
    // Frame n of the sweep has n + 1 blocks from column 6 on. The space at either end shows that
    // the bar is neither shifted nor too long.
    EXPECT_EQ(rowOf(first, 32, 5, 7), " " + block + " ");
    EXPECT_EQ(rowOf(rig.display.frames[1].grid, 32, 5, 8), " " + block + block + " ");
    const ScreenGrid& full = rig.display.frames[kFixedPause].grid;
    EXPECT_EQ(rowOf(full, 32, 5, 75), " " + std::string(69, static_cast<char>(kGlyphBlock)) + " ");
    EXPECT_EQ(full.at(74, 32), (Cell{kGlyphBlock, kRed}));
    EXPECT_EQ(markedCellsOutside(full, 21, 32, kStartBlank), 0);
}

TEST(Intro, LineThenRisingTitleWithoutATrail) {
    IntroRig rig(10);
    ASSERT_EQ(rig.display.frames.size(), 93u);

    const ScreenGrid& line = rig.display.frames[kLinePause].grid;
    EXPECT_EQ(rowOf(line, 25, 35, 46), "Uvadi hru...");
    EXPECT_EQ(line.at(35, 25).attribute, kRed);
    // The default blank is red, so this also proves that the cells with attribute 7 were cleared
    // away before the line was written.
    EXPECT_EQ(markedCellsOutside(line, 25, 25), 0);
    EXPECT_EQ(rowOf(line, 25, 1, 34) + rowOf(line, 25, 47, 80), std::string(34 + 34, ' '));

    for (int step = 0; step < kTitleSteps; ++step) {
        // The top row runs from 22 to 1 and the version row from 28 to 7, which is where the menu
        // has them.
        const int top = 22 - step;
        SCOPED_TRACE(top);
        const ScreenGrid& screen = rig.display.frames[kFirstTitleStep + step].grid;
        for (int i = 0; i < 5; ++i) {
            EXPECT_EQ(rowOf(screen, top + i, 24, 54), blockRow(kTitleBanner[i]));
        }
        EXPECT_EQ(rowOf(screen, top + 6, 50, 54), "v1.00");
        // Everything outside the title's rows and its version row is blank.
        int marked = 0;
        // A trail would show in row top + 5, between title and version, or in row top + 7, just
        // below the version.
        for (int r = 1; r <= kRows; ++r) {
            for (int c = 1; c <= kColumns; ++c) {
                const bool title = r >= top && r <= top + 4 && c >= 24 && c <= 54;
                const bool version = r == top + 6 && c >= 50 && c <= 54;
                const Cell cell = screen.at(c, r);
                if (cell.attribute != kRed) ++marked;
                if (!title && !version && cell.glyph != kGlyphSpace) ++marked;
            }
        }
        EXPECT_EQ(marked, 0);
    }
}

TEST(Intro, EndsOnAClearedScreenInRed) {
    IntroRig rig(10);
    for (const Cell& cell : rig.console.grid().cells()) ASSERT_EQ(cell, (Cell{kGlyphSpace, kRed}));
    EXPECT_EQ(rig.console.currentAttribute(), kRed);
    EXPECT_EQ(rig.console.cursorColumn(), 1);
    EXPECT_EQ(rig.console.cursorRow(), 1);
}

TEST(Intro, KeysPressedMeanwhileWaitForTheMenu) {
    headless::HeadlessRig rig;
    Game game(rig.console);
    game.delayUnit = 10;
    rig.keys.enter().down().key('q', 3000);
    rig.console.clearScreen();
    playIntro(game);

    // No waits means that the intro never stopped for a key. The three presses give four values,
    // because the arrow is read as kKeyExtended and then kKeyDown.
    EXPECT_EQ(rig.keys.waits(), 0u);
    EXPECT_EQ(rig.keys.pending(), 3u);
    EXPECT_EQ(rig.console.readKey(), kKeyEnter);
    EXPECT_EQ(rig.console.readKey(), kKeyExtended);
    EXPECT_EQ(rig.console.readKey(), kKeyDown);
    EXPECT_EQ(rig.console.readKey(), 'q');
}

}  // namespace
}  // namespace zarb
