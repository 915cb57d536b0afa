// A hand-set match board for the step tests: border, both heads on their cells, no apples,
// and helpers to put apples, bodies and worms where a case needs them.
#pragma once

#include <gtest/gtest.h>

#include "frontends/headless/headless.h"
#include "game/playfield.h"
#include "game/match/match.h"
#include "game/game.h"

namespace zarb::testing {

class MatchBoard : public ::testing::Test {
protected:
    static constexpr TextAttribute kColourOne = kYellow;
    static constexpr TextAttribute kColourTwo = kBlue;

    void SetUp() override {
        game.delayUnit = 10;
        match = initialMatchState(game);
        console.setBackColour(kBlack);
        console.clearScreen();
        drawBorder(console);
        drawHead(match.playerOne);
        drawHead(match.playerTwo);
    }

    // Moves a worm of length 1 to (column, row); the trail all on its head, as at the start.
    void placeWorm(TwoPlayerWorm& worm, int16_t column, int16_t row, Heading heading) {
        console.setCellGlyph(worm.headColumn, worm.headRow, kGlyphSpace);
        worm = TwoPlayerWorm::startingAt(column, row, heading);
        drawHead(worm);
    }

    void putCell(int column, int row, uint8_t glyph, TextAttribute attribute) {
        console.setCellGlyph(column, row, glyph);
        console.setCellAttribute(column, row, attribute);
    }
    void putApple(int column, int row) { putCell(column, row, kGlyphApple, kAppleAttribute); }

    Cell cell(int column, int row) const {
        return {console.cellGlyph(column, row), console.cellAttribute(column, row)};
    }

    bool step() { return playMatchStep(game, match); }

    static constexpr Cell kHead{kGlyphFace, kHeadAttribute};
    static constexpr Cell bodyOf(TextAttribute colour) { return {kGlyphBlock, colour}; }

    headless::HeadlessRig rig{headless::HeadlessRig::InMemory{}};
    Console& console = rig.console;
    Game game{rig.console};
    MatchState match;

private:
    void drawHead(const TwoPlayerWorm& worm) {
        putCell(worm.headColumn, worm.headRow, kGlyphFace, kHeadAttribute);
    }
};

}  // namespace zarb::testing
