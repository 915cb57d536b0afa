// One step of the match on hand-set boards: the tests on the board before either worm moves,
// the move order, the keys, the end rules and the counters.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "match_board.h"

namespace zarb::testing {
namespace {

using headless::runUntilEnd;

// Plays single steps of a match on a board prepared cell by cell and checks the cells, the worms
// and the counters afterwards. A case places worms, apples or body cells, queues its keys and
// calls step(), which returns true once the match is over. Glyph and attribute together decide
// what a cell means, so most checks compare both. A crashing step waits for a key before it
// returns; cases that queue none run it inside runUntilEnd and then look at match.crashed instead
// of the result.
TEST_F(MatchBoard, FirstStepTurnsEachStartCellIntoTheFirstBodyCell) {
    // Slots past the tail's old cell are neither moved nor drawn.
    match.playerOne.slot(3) = {20, 20};
    // The apple marks the cell named by the stale slot: had the step painted that slot, the
    // comparison with the earlier grid would show it.
    putApple(20, 20);
    const ScreenGrid before = console.grid();
    EXPECT_FALSE(step());

    EXPECT_EQ(cell(2, 2), bodyOf(kColourOne));
    EXPECT_EQ(cell(3, 2), kHead);
    EXPECT_EQ(cell(49, 49), bodyOf(kColourTwo));
    EXPECT_EQ(cell(48, 49), kHead);
    EXPECT_EQ(match.playerOne.slot(1), (TrailSlot{2, 2}));
    EXPECT_EQ(match.playerTwo.slot(1), (TrailSlot{49, 49}));
    for (int row = 1; row <= 50; ++row) {
        for (int column = 1; column <= 50; ++column) {
            // Leaves out the cells the two moves change, (2, 2) and (3, 2) for player one and (48,
            // 49) and (49, 49) for player two.
            if ((row == 2 && column <= 3) || (row == 49 && column >= 48)) continue;
            EXPECT_EQ(console.grid().at(column, row), before.at(column, row)) << column << "," << row;
        }
    }
    EXPECT_EQ(rig.clock.sleeps(), std::vector<uint32_t>{100});

    // The tail then leaves the start cell: black on black, the block kept.
    EXPECT_FALSE(step());
    EXPECT_EQ(cell(2, 2), bodyOf(kLeftAttribute));
    EXPECT_EQ(cell(3, 2), bodyOf(kColourOne));
    EXPECT_EQ(cell(4, 2), kHead);
    EXPECT_EQ(cell(49, 49), bodyOf(kLeftAttribute));
    EXPECT_EQ(cell(47, 49), kHead);
    EXPECT_FALSE(match.crashed);
    EXPECT_EQ(match.playerOne.slot(3), (TrailSlot{20, 20}));
    EXPECT_EQ(cell(20, 20), (Cell{kGlyphApple, kAppleAttribute}));
    EXPECT_TRUE(rig.tones.entries().empty());
}

// Wall, both bodies and LeftCell share the block glyph and differ in attribute alone, so a crash
// test that looked at the glyph only would fail on LeftCell.
enum class Kind { Wall, OwnBody, OtherBody, Free, Apple, Head, LeftCell };

// MatchBoard already derives from ::testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would bring in a second Test base.
class CellAhead : public MatchBoard, public ::testing::WithParamInterface<std::tuple<Kind, int>> {};

TEST_P(CellAhead, CrashesOnlyOnAWallOrABody) {
    const auto [kind, player] = GetParam();
    const TextAttribute own = player == 1 ? kColourOne : kColourTwo;
    const TextAttribute other = player == 1 ? kColourTwo : kColourOne;
    const Cell placed = [&]() -> Cell {
        switch (kind) {
            case Kind::Wall: return {kGlyphBlock, kWallAttribute};
            case Kind::OwnBody: return {kGlyphBlock, own};
            case Kind::OtherBody: return {kGlyphBlock, other};
            case Kind::Free: return {kGlyphSpace, 7};
            case Kind::Apple: return {kGlyphApple, kAppleAttribute};
            case Kind::Head: return kHead;
            case Kind::LeftCell: return {kGlyphBlock, kLeftAttribute};
        }
        // Reached by no listed Kind; it gives the lambda a value on the path after the switch.
        return {};
    }();
    const bool crashes = kind == Kind::Wall || kind == Kind::OwnBody || kind == Kind::OtherBody;
    // The cell next to each starting head in its starting heading: player one goes right from (2,
    // 2), player two left from (49, 49).
    const int column = player == 1 ? 3 : 48;
    const int row = player == 1 ? 2 : 49;
    putCell(column, row, placed.glyph, placed.attribute);

    bool waited = false;
    // The hook queues no key, so a crash leaves the step without an answer and runUntilEnd hands
    // control back. The flag therefore tells a step that waited from one that returned.
    rig.keys.onWait([&] { waited = true; });
    runUntilEnd([&] { step(); });

    EXPECT_EQ(match.crashed, crashes);
    EXPECT_EQ(waited, crashes);  // after a crash the step waits for a key
    EXPECT_EQ(cell(column, row), kHead);  // the head is drawn on what it ran into
}

INSTANTIATE_TEST_SUITE_P(Kinds, CellAhead,
                         ::testing::Combine(::testing::Values(Kind::Wall, Kind::OwnBody, Kind::OtherBody,
                                                              Kind::Free, Kind::Apple, Kind::Head,
                                                              Kind::LeftCell),
                                            ::testing::Values(1, 2)));

TEST_F(MatchBoard, BothCrashInOneStepAndTheBoardStaysUntilAKey) {
    // Both heads stand one cell from opposite walls, so this single step takes them to (50, 2) and
    // (1, 49). The second worm is still moved and drawn although the first has crashed.
    placeWorm(match.playerOne, 49, 2, Heading::Right);
    placeWorm(match.playerTwo, 2, 49, Heading::Left2);
    int waits = 0;
    rig.keys.onWait([&] {
        ++waits;
        EXPECT_EQ(cell(50, 2), kHead);
        EXPECT_EQ(cell(1, 49), kHead);
        EXPECT_EQ(cell(49, 2), bodyOf(kColourOne));
        EXPECT_EQ(cell(2, 49), bodyOf(kColourTwo));
        // An arrow arrives as two values, a prefix and then the scan code. If the wait took just
        // the first, the scan code would still be waiting and lastKey would not be kKeyDown.
        rig.keys.extended(kKeyDown);
    });

    EXPECT_TRUE(step());
    EXPECT_EQ(waits, 1);
    EXPECT_TRUE(match.crashed);
    EXPECT_EQ(match.lastKey, kKeyDown);  // both values of the arrow taken
    EXPECT_FALSE(console.keyWaiting());
}

TEST_F(MatchBoard, AHeadLeavingTheInteriorCrashesEvenThroughAGap) {
    // With a blank in the wall the cell ahead looks free, so the crash has to come from the head's
    // position outside columns and rows 2 to 49.
    console.setCellGlyph(1, 5, kGlyphSpace);
    placeWorm(match.playerOne, 2, 5, Heading::Left);
    // Answers the wait after the crash, which lets step() return its result here.
    rig.keys.key('x');
    EXPECT_TRUE(step());
    EXPECT_TRUE(match.crashed);
    EXPECT_EQ(cell(1, 5), kHead);
}

// Two heads facing each other swap cells; the second mover's old-head block then covers the
// first mover's new head, which tells the order.
struct Facing {
    Heading headingOne;
    int16_t columnOne, rowOne;
    Heading headingTwo;
    int16_t columnTwo, rowTwo;
    // Tells which old head is painted over last. For Right at (10, 10) against Left2 at (11, 10),
    // player one moves first and puts its head on (11, 10); player two then covers that with its
    // body block and ends with its head on (10, 10).
    bool oneMovesFirst;
};

class HeadsFacing : public MatchBoard, public ::testing::WithParamInterface<Facing> {};

TEST_P(HeadsFacing, SwapCellsInTheHeadingOrder) {
    const Facing f = GetParam();
    placeWorm(match.playerOne, f.columnOne, f.rowOne, f.headingOne);
    placeWorm(match.playerTwo, f.columnTwo, f.rowTwo, f.headingTwo);

    // No crash: both cells ahead are judged before either worm moves, and each holds a head, which
    // does not stop a worm.
    EXPECT_FALSE(step());
    EXPECT_FALSE(match.crashed);
    EXPECT_EQ(match.playerOne.headColumn, f.columnTwo);
    EXPECT_EQ(match.playerOne.headRow, f.rowTwo);
    EXPECT_EQ(match.playerTwo.headColumn, f.columnOne);
    EXPECT_EQ(match.playerTwo.headRow, f.rowOne);
    if (f.oneMovesFirst) {
        EXPECT_EQ(cell(f.columnOne, f.rowOne), kHead);
        EXPECT_EQ(cell(f.columnTwo, f.rowTwo), bodyOf(kColourTwo));
    } else {
        EXPECT_EQ(cell(f.columnTwo, f.rowTwo), kHead);
        EXPECT_EQ(cell(f.columnOne, f.rowOne), bodyOf(kColourOne));
    }
}

// In these cases the worm heading right or up moves before the one heading left or down, whichever
// player it belongs to.
INSTANTIATE_TEST_SUITE_P(Orders, HeadsFacing,
                         ::testing::Values(Facing{Heading::Right, 10, 10, Heading::Left2, 11, 10, true},
                                           Facing{Heading::Left, 11, 10, Heading::Right2, 10, 10, false},
                                           Facing{Heading::Up, 10, 11, Heading::Down2, 10, 10, true},
                                           Facing{Heading::Down, 10, 10, Heading::Up2, 10, 11, false}));

TEST_F(MatchBoard, TwoHeadsEnteringOneFreeCellCrashOnlyAtTheNextStep) {
    placeWorm(match.playerOne, 10, 10, Heading::Right);
    placeWorm(match.playerTwo, 12, 10, Heading::Left2);
    // Both find (11, 10) free, because the board is tested before the first worm enters it.
    EXPECT_FALSE(step());
    EXPECT_FALSE(match.crashed);
    EXPECT_EQ(cell(11, 10), kHead);
    EXPECT_EQ(cell(10, 10), bodyOf(kColourOne));
    EXPECT_EQ(cell(12, 10), bodyOf(kColourTwo));

    // Each now faces the other's body cell. Player two, moving second, blackens the cell its
    // tail leaves, which player one's crashing head has just entered.
    runUntilEnd([&] { step(); });
    EXPECT_TRUE(match.crashed);
    EXPECT_EQ(cell(10, 10), kHead);
    // Leaving a cell changes its attribute and not its glyph, so player one's face stays in (12,
    // 10) but turns black. At (10, 10) the order is the other way round: player one's tail leaves
    // first and player two's head is drawn over it.
    EXPECT_EQ(cell(12, 10), (Cell{kGlyphFace, kLeftAttribute}));
}

TEST_F(MatchBoard, BothPlayersEatAnAppleTheyFaceTogether) {
    placeWorm(match.playerOne, 10, 10, Heading::Right);
    placeWorm(match.playerTwo, 12, 10, Heading::Left2);
    putApple(11, 10);
    // Both worms look at (11, 10) while the apple is still there, so one apple gives each of them
    // a cell of length and 10 points.
    EXPECT_FALSE(step());
    EXPECT_EQ(match.playerOne.wormLength, 2);
    EXPECT_EQ(match.playerOne.score, 10);
    EXPECT_EQ(match.playerTwo.wormLength, 2);
    EXPECT_EQ(match.playerTwo.score, 10);
    EXPECT_EQ(cell(11, 10), kHead);
}

TEST_F(MatchBoard, AnEatingWormKeepsItsTailCell) {
    putApple(3, 2);
    EXPECT_FALSE(step());
    // Without the apple this second step would blacken (2, 2). The added length holds the tail
    // there for one more step.
    EXPECT_FALSE(step());
    EXPECT_EQ(cell(2, 2), bodyOf(kColourOne));
    EXPECT_EQ(cell(3, 2), bodyOf(kColourOne));
    EXPECT_EQ(cell(4, 2), kHead);
    EXPECT_EQ(rig.rowText(9, 53, 64), "DELKA    : 2");
    EXPECT_EQ(rig.rowText(13, 53, 65), "SCORE    : 10");

    EXPECT_FALSE(step());
    EXPECT_EQ(cell(2, 2), bodyOf(kLeftAttribute));
    EXPECT_EQ(cell(3, 2), bodyOf(kColourOne));
}

TEST_F(MatchBoard, ReversingRunsIntoTheWormsOwnFirstBodyCell) {
    // The key is applied after the move: the worm first goes from (2, 2) to (3, 2) and then turns
    // left, facing the body cell it has just made. Nothing stops a worm from reversing.
    rig.keys.key('K');
    EXPECT_FALSE(step());
    EXPECT_EQ(match.playerOne.heading, Heading::Left);
    // The tail is due to leave (2, 2) in this very step, yet the worm still crashes, since the
    // cell is judged before anything moves.
    runUntilEnd([&] { step(); });
    EXPECT_TRUE(match.crashed);
    EXPECT_EQ(cell(2, 2), kHead);
}

TEST_F(MatchBoard, WormsPassThroughLeftCells) {
    placeWorm(match.playerOne, 2, 2, Heading::Down);
    // Two cells in each worm's path get the look of cells a tail has left: a block like the
    // wall's, told apart by its attribute.
    for (int row : {3, 4}) putCell(2, row, kGlyphBlock, kLeftAttribute);
    for (int column : {48, 47}) putCell(column, 49, kGlyphBlock, kLeftAttribute);
    EXPECT_FALSE(step());
    EXPECT_FALSE(step());
    EXPECT_FALSE(match.crashed);
    EXPECT_EQ(cell(2, 4), kHead);
    EXPECT_EQ(cell(47, 49), kHead);
    EXPECT_EQ(cell(2, 3), bodyOf(kColourOne));
}

// One key with both headings before and after the step. The heading before must differ from the
// one the key gives, or a turn could not be seen; RightArrow therefore starts player one at Left.
struct KeyCase {
    const char* name;
    uint8_t code;
    bool extended;
    Heading oneBefore, oneAfter;
    Heading twoBefore, twoAfter;
};

class SteeringKeys : public MatchBoard, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(SteeringKeys, TurnThePlayerTheKeyBelongsTo) {
    const KeyCase& k = GetParam();
    // The worms stand far from each other and from the walls, so the one step can't crash in any
    // heading.
    placeWorm(match.playerOne, 20, 20, k.oneBefore);
    placeWorm(match.playerTwo, 30, 30, k.twoBefore);
    if (k.extended) rig.keys.extended(k.code);
    else rig.keys.key(k.code);

    EXPECT_FALSE(step());
    EXPECT_EQ(match.playerOne.heading, k.oneAfter);
    EXPECT_EQ(match.playerTwo.heading, k.twoAfter);
    // The scan code of an extended key is taken in the same step.
    EXPECT_EQ(match.lastKey, k.code);
    EXPECT_FALSE(console.keyWaiting());
}

using H = Heading;
// The arrows' scan codes are also the character codes of capitals: 77 is 'M', 75 'K', 72 'H' and
// 80 'P', so those letters steer player one as well. In the same way an extended 115 acts as 's'
// for player two. The other-case letters are listed with unchanged headings because they must do
// nothing.
INSTANTIATE_TEST_SUITE_P(
    Keys, SteeringKeys,
    ::testing::Values(KeyCase{"RightArrow", 77, true, H::Left, H::Right, H::Left2, H::Left2},
                      KeyCase{"M", 'M', false, H::Left, H::Right, H::Left2, H::Left2},
                      KeyCase{"LeftArrow", 75, true, H::Right, H::Left, H::Left2, H::Left2},
                      KeyCase{"K", 'K', false, H::Right, H::Left, H::Left2, H::Left2},
                      KeyCase{"UpArrow", 72, true, H::Right, H::Up, H::Left2, H::Left2},
                      KeyCase{"H", 'H', false, H::Right, H::Up, H::Left2, H::Left2},
                      KeyCase{"DownArrow", 80, true, H::Right, H::Down, H::Left2, H::Left2},
                      KeyCase{"P", 'P', false, H::Right, H::Down, H::Left2, H::Left2},
                      KeyCase{"d", 'd', false, H::Right, H::Right, H::Left2, H::Right2},
                      KeyCase{"a", 'a', false, H::Right, H::Right, H::Right2, H::Left2},
                      KeyCase{"w", 'w', false, H::Right, H::Right, H::Left2, H::Up2},
                      KeyCase{"s", 's', false, H::Right, H::Right, H::Left2, H::Down2},
                      KeyCase{"ExtendedWith115", 115, true, H::Right, H::Right, H::Left2, H::Down2},
                      KeyCase{"CapitalA", 'A', false, H::Right, H::Right, H::Right2, H::Right2},
                      KeyCase{"CapitalS", 'S', false, H::Right, H::Right, H::Left2, H::Left2},
                      KeyCase{"CapitalD", 'D', false, H::Right, H::Right, H::Left2, H::Left2},
                      KeyCase{"CapitalW", 'W', false, H::Right, H::Right, H::Left2, H::Left2},
                      KeyCase{"SmallH", 'h', false, H::Right, H::Right, H::Left2, H::Left2},
                      KeyCase{"Enter", kKeyEnter, false, H::Right, H::Right, H::Left2, H::Left2}),
    [](const ::testing::TestParamInfo<KeyCase>& info) { return std::string(info.param.name); });

TEST_F(MatchBoard, TwoKeysInOneStepApplyAtTheEndOfThisStepAndTheNext) {
    // Each step reads one key and turns after moving. Player two goes left to (48, 49) and turns
    // up, then goes up to (48, 48) and turns down; the 's' stays queued in between.
    rig.keys.key('w').key('s');
    EXPECT_FALSE(step());
    EXPECT_EQ(match.playerTwo.heading, Heading::Up2);
    EXPECT_EQ(rig.keys.pending(), 1u);
    EXPECT_FALSE(step());
    EXPECT_EQ(match.playerTwo.heading, Heading::Down2);
    EXPECT_EQ(match.playerTwo.headColumn, 48);
    EXPECT_EQ(match.playerTwo.headRow, 48);
}

TEST_F(MatchBoard, EscEndsTheMatchInTheStepItIsReadIn) {
    rig.keys.esc();
    EXPECT_TRUE(step());
    // Esc ends the match through the step's result alone: no crash is marked and both headings
    // stay as they were.
    EXPECT_EQ(match.lastKey, kKeyEsc);
    EXPECT_FALSE(match.crashed);
    EXPECT_EQ(match.playerOne.heading, Heading::Right);
    EXPECT_EQ(match.playerTwo.heading, Heading::Left2);
}

TEST_F(MatchBoard, EatingEveryAppleEndsTheMatchOnlyAtAKey) {
    match.appleCount = 1;
    putApple(3, 2);
    EXPECT_FALSE(step());
    EXPECT_FALSE(step());
    // The only apple went in the first step, but two steps without a key leave the match running.
    // The 'x' steers nobody; reading it is what lets the end be noticed.
    rig.keys.key('x');
    EXPECT_TRUE(step());
}

TEST_F(MatchBoard, AnAppleEatenByPlayerTwoKeepsTheAppleRuleFromEverHolding) {
    match.appleCount = 1;
    putApple(48, 49);
    rig.keys.key('x');
    // The board has no apple left and a key is read, yet the match goes on because player two was
    // the one who ate.
    EXPECT_FALSE(step());
    EXPECT_EQ(match.playerTwo.wormLength, 2);
}

struct Pace {
    int16_t delayUnit;
    int16_t timeAfterThreeSteps;
};

class StepPace : public MatchBoard, public ::testing::WithParamInterface<Pace> {};

TEST_P(StepPace, PausesTenUnitsAndCountsAThousandthOfThePause) {
    game.delayUnit = GetParam().delayUnit;
    // SetUp built the state with a unit of 10, and the pause is taken from the unit when the state
    // is made, so it must be made again. The fresh worms stand where SetUp drew the heads.
    match = initialMatchState(game);
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(step());
    const uint32_t pause = 10u * static_cast<uint32_t>(GetParam().delayUnit);
    EXPECT_EQ(rig.clock.sleeps(), (std::vector<uint32_t>{pause, pause, pause}));
    EXPECT_EQ(match.timeCounter, GetParam().timeAfterThreeSteps);
}

// A step adds its pause divided by 1000 as whole numbers: unit 10 gives 100 / 1000 = 0, unit 100
// gives 1 and unit 1000 gives 10, which is 30 after three steps.
INSTANTIATE_TEST_SUITE_P(DelayUnits, StepPace,
                         ::testing::Values(Pace{1, 0}, Pace{10, 0}, Pace{100, 3}, Pace{1000, 30}));

TEST_F(MatchBoard, BoxesShowTimeAndTheScoreLessTimeAtTheSlowestPace) {
    game.delayUnit = 1000;
    match = initialMatchState(game);
    putApple(3, 2);
    EXPECT_FALSE(step());
    EXPECT_FALSE(step());
    // The boxes show what the previous step left: time 10, so CAS 1.
    EXPECT_EQ(rig.rowText(7, 53, 68), "RYCHLOST : 10000");
    EXPECT_EQ(rig.rowText(11, 53, 65), "CAS      : 1 ");
    // The box takes a tenth of the time from the score: 10 - 1 = 9 for player one, who ate. Player
    // two, with no points, shows 0 - 1 = -1.
    EXPECT_EQ(rig.rowText(13, 53, 65), "SCORE    : 9 ");
    EXPECT_EQ(rig.rowText(26, 53, 65), "CAS      : 1 ");
    EXPECT_EQ(rig.rowText(28, 53, 65), "SCORE    : -1");
}

TEST_F(MatchBoard, TimeAndScoreStopAtTheTopOfTheirRange) {
    game.delayUnit = 1000;
    match = initialMatchState(game);
    // The step adds 10 to the time and the apple 10 to the score. Both would reach 32775, past the
    // 32767 a signed 16-bit value can hold, so they must stop there and not wrap to a negative
    // number.
    match.timeCounter = 32765;
    match.playerOne.score = 32765;
    putApple(3, 2);
    EXPECT_FALSE(step());
    EXPECT_EQ(match.timeCounter, 32767);
    EXPECT_EQ(match.playerOne.score, 32767);
    EXPECT_FALSE(step());
    EXPECT_EQ(match.timeCounter, 32767);
    EXPECT_EQ(rig.rowText(11, 53, 67), "CAS      : 3276");
    // 32767 / 10 is 3276 with the rest dropped, and 32767 - 3276 = 29491.
    EXPECT_EQ(rig.rowText(13, 53, 68), "SCORE    : 29491");
}

}  // namespace
}  // namespace zarb::testing
