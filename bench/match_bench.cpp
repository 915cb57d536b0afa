// What one step of the two-player match costs beside its pause: two worms of 500 body cells
// each, on the headless devices, the boxes refreshed and both trails redrawn.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "frontends/headless/headless.h"
#include "game/playfield.h"
#include "game/match/match.h"
#include "game/game.h"

namespace {

using namespace zarb;

constexpr int kBodyCells = 500;
// The heads run along rows 2 and 49 and have 47 free cells ahead; the board is set anew
// before they get there.
constexpr int kStepsPerBoard = 40;

// The body winds row by row away from the head's row: slot 1 next to the head.
void layBody(Console& console, TwoPlayerWorm& worm, int firstRow, int rowStep, TextAttribute colour) {
    worm.wormLength = kBodyCells;
    bool rightward = worm.headColumn == 2;
    int row = firstRow;
    int column = worm.headColumn;
    for (int k = 1; k <= kBodyCells; ++k) {
        worm.slot(k) = {static_cast<int16_t>(row), static_cast<int16_t>(column)};
        console.setCellGlyph(column, row, kGlyphBlock);
        console.setCellAttribute(column, row, colour);
        column += rightward ? 1 : -1;
        if (column < 2 || column > 49) {
            rightward = !rightward;
            column = rightward ? 2 : 49;
            row += rowStep;
        }
    }
}

void setBoard(Game& game, MatchState& match) {
    Console& console = game.console;
    match = initialMatchState(game);
    console.setBackColour(kBlack);
    console.clearScreen();
    drawBorder(console);
    layBody(console, match.playerOne, 3, +1, static_cast<TextAttribute>(game.wormColour1));
    layBody(console, match.playerTwo, 48, -1, static_cast<TextAttribute>(game.wormColour2));
}

void BM_MatchStepTwoWormsOf500(benchmark::State& state) {
    headless::HeadlessRig rig;
    Game game(rig.console);
    game.delayUnit = 10;
    MatchState match;
    setBoard(game, match);
    int steps = 0;
    for (auto _ : state) {
        if (steps == kStepsPerBoard) {
            state.PauseTiming();
            setBoard(game, match);
            steps = 0;
            state.ResumeTiming();
        }
        benchmark::DoNotOptimize(playMatchStep(game, match));
        ++steps;
    }
    if (match.crashed) state.SkipWithError("a worm crashed during the run");
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_MatchStepTwoWormsOf500);

}  // namespace
