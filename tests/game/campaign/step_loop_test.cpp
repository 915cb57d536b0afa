// The worm's steps: what stops it, what it eats, how it leaves its trail, which keys it takes,
// and the sound and time of each step.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>
#include <utility>
#include <vector>

#include "tests/game/campaign/campaign_fixture.h"

namespace zarb::campaign_tests {
namespace {

using StepLoop = CampaignFixture;

// Cells are compared with this colour in the tests that leave the scene's worm yellow; the long
// walk reads game.wormColour1 instead.
constexpr TextAttribute kYellowBody = kYellow;

// A cell stops the worm only when glyph and attribute both match, so the table breaks each half
// alone: a cyan block has the right glyph and the wrong colour, a letter in wall colours the
// reverse. The obstacle goes at (3, 2), the cell the first step enters from the start at (2, 2).
// Each case builds its own scene, because a crash costs a life and ends the attempt.
TEST(StepLoopRules, OnlyWallAndBodyBlocksAheadAreObstacles) {
    struct Case {
        const char* what;
        uint8_t glyph;
        TextAttribute attribute;
        bool crash;
    };
    const Case cases[] = {
        {"wall", kGlyphBlock, kWallAttribute, true},
        {"body", kGlyphBlock, kYellowBody, true},
        {"cell the tail left", kGlyphBlock, kLeftAttribute, false},
        {"block of another colour", kGlyphBlock, kCyan, false},
        {"apple", kGlyphApple, kAppleAttribute, false},
        {"letter in wall colours", 'X', kWallAttribute, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CampaignScene scene;
        AttemptState attempt = scene.startAttempt();
        scene.rig.console.setCellGlyph(3, 2, c.glyph);
        scene.rig.console.setCellAttribute(3, 2, c.attribute);
        // A crashing step waits for a key before it returns, so one must be queued beforehand. In
        // the cases without a crash the step reads it too, and it changes nothing checked here.
        scene.rig.keys.key('x');

        // A step yields true when the attempt has ended, false when it goes on, and no value while
        // it is still waiting for a key. Comparing with a plain bool therefore also fails on an
        // unfinished wait.
        ASSERT_EQ(scene.step(attempt), c.crash);
        EXPECT_EQ(attempt.crashed, c.crash);
        EXPECT_EQ(scene.campaign.lives, c.crash ? 2 : 3);
        // The worm moves in the crashing step too: the head stands over the obstacle.
        EXPECT_EQ(scene.glyph(3, 2), kGlyphFace);
        EXPECT_EQ(scene.attribute(3, 2), kHeadAttribute);
    }
}

// The worm eats one or two apples, then turns down, left and up into the cell it passed
// three steps before: the tail's end while the worm has three body cells, already left with two.
TEST(StepLoopRules, TheTailsEndIsStillBodyWhenTested) {
    for (int apples : {1, 2}) {
        SCOPED_TRACE(apples);
        CampaignScene scene;
        std::vector<Place> places = {{3, 2}};
        // The second apple lies where the second step lands, so the worm already has its three
        // body cells when the turns begin.
        if (apples == 2) places.push_back({4, 2});
        AttemptState attempt = scene.startAttempt(places);

        // The head goes (3, 2), (4, 2), (4, 3), (3, 3). Each arrow is queued before the step that
        // reads it, and that step still moves the old way, so down is pressed for the step to (4,
        // 2) and takes effect in the one to (4, 3).
        ASSERT_EQ(scene.step(attempt), false);
        scene.rig.keys.down();
        ASSERT_EQ(scene.step(attempt), false);
        scene.rig.keys.left();
        ASSERT_EQ(scene.step(attempt), false);
        scene.rig.keys.up();
        ASSERT_EQ(scene.step(attempt), false);
        ASSERT_EQ(attempt.headColumn, 3);
        ASSERT_EQ(attempt.headRow, 3);
        // Slots 1 to 3 now name (4, 3), (4, 2) and (3, 2). With length 3 the last is still body;
        // with length 2 it has turned black, though its block glyph stays.
        EXPECT_EQ(scene.glyph(3, 2), kGlyphBlock);
        EXPECT_EQ(scene.attribute(3, 2), apples == 2 ? kYellowBody : kLeftAttribute);

        scene.rig.keys.key('x');
        // The cell ahead is tested before the tail moves on. If the tail were moved first, (3, 2)
        // would be free in both cases and the longer worm would live.
        EXPECT_EQ(scene.step(attempt), apples == 2);
        EXPECT_EQ(scene.campaign.lives, apples == 2 ? 2 : 3);
    }
}

TEST_F(StepLoop, TrailPaintsBodyAndLeftCells) {
    AttemptState attempt = startAttempt({{3, 2}, {4, 2}});
    step(attempt);
    rig.keys.down();
    step(attempt);
    // (2, 2) is named by slot 2, a body slot, and by every older slot: it stays body.
    EXPECT_EQ(attribute(2, 2), kYellowBody);
    step(attempt);
    step(attempt);  // head (4, 4); body (4, 3), (4, 2), (3, 2); (2, 2) left

    struct Expected {
        Place place;
        uint8_t glyph;
        TextAttribute attribute;
    };
    const Expected cells[] = {
        {{4, 4}, kGlyphFace, kHeadAttribute}, {{4, 3}, kGlyphBlock, kYellowBody},
        {{4, 2}, kGlyphBlock, kYellowBody},   {{3, 2}, kGlyphBlock, kYellowBody},
        {{2, 2}, kGlyphBlock, kLeftAttribute}, {{5, 2}, kGlyphSpace, 7},
    };
    for (const Expected& e : cells) {
        SCOPED_TRACE(::testing::Message() << e.place.column << "," << e.place.row);
        EXPECT_EQ(glyph(e.place.column, e.place.row), e.glyph);
        EXPECT_EQ(attribute(e.place.column, e.place.row), e.attribute);
    }
    // TrailSlot lists the row first while Place lists the column first: {3, 4} here is the cell
    // (4, 3) of the table above.
    EXPECT_EQ(attempt.slot(1), (TrailSlot{3, 4}));
    EXPECT_EQ(attempt.slot(3), (TrailSlot{2, 3}));
    // Only three slots have been given other cells after four steps, so the oldest still names the
    // start cell.
    EXPECT_EQ(attempt.slot(kTrailSlots), (TrailSlot{2, 2}));
}

// Long walks that wander over the trail they left, eat apples on the way and outlast the
// trail's slots: after every step each cell a slot names is in the worm's colour when a body slot
// names it and black otherwise (the head's own cell aside), as the rule paints them, oldest slot
// first.
TEST(StepLoopRules, EveryStepLeavesTheTrailAsTheRulePaintsIt) {
    for (unsigned seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(seed);
        CampaignScene scene;
        scene.campaign.level = 6;  // no walls, 200 apples
        std::mt19937 random(seed);
        std::vector<Place> apples;
        // Both coordinates fall in 2 to 49, the interior. Braces evaluate left to right, so the
        // column is always drawn before the row and a seed gives the same apples on every run.
        for (int i = 0; i < 60; ++i)
            apples.push_back({static_cast<int>(random() % 48) + 2, static_cast<int>(random() % 48) + 2});
        AttemptState attempt = scene.startAttempt(apples);
        const TextAttribute body = static_cast<TextAttribute>(scene.game.wormColour1);
        int steps = 0;
        for (; steps < kTrailSlots + 500; ++steps) {
            // Straight on mostly, else a turn onto a free cell: an apple, a space or a cell the
            // tail has left, never a wall or the body; only toward the most room (up to more
            // than the longest worm), so that the worm does not shut itself in.
            const auto freeAt = [&](int column, int row) {
                // The range is tested before any cell is read, so neighbours of the interior's
                // edge are refused by position and not by what is drawn there.
                if (column < kInteriorFirst || column > kInteriorLast || row < kInteriorFirst || row > kInteriorLast)
                    return false;
                // The head's face is not a block, so the test below would take it for free and the
                // fill could leak through the head's own cell.
                if (column == attempt.headColumn && row == attempt.headRow) return false;
                return scene.glyph(column, row) != kGlyphBlock || scene.attribute(column, row) == kLeftAttribute;
            };
            // A breadth-first fill that counts the cells reachable from a candidate. It stops once
            // about 150 are found, which is room enough, and may overshoot by a few because a
            // cell's neighbours are finished first. The starting cell is not tested here: callers
            // must have passed it through freeAt.
            const auto room = [&](int column, int row) {
                std::array<bool, kColumns * kRows> seen{};
                std::vector<Place> open = {{column, row}};
                seen[ScreenGrid::indexOf(column, row)] = true;
                // The list grows while it is walked, so it is indexed; an iterator could be left
                // dangling when push_back reallocates.
                for (std::size_t i = 0; i < open.size() && open.size() < 150; ++i)
                    for (Heading h : {Heading::Right, Heading::Left, Heading::Up, Heading::Down}) {
                        const Place next{open[i].column + stepOf(h).column, open[i].row + stepOf(h).row};
                        if (!freeAt(next.column, next.row) || seen[ScreenGrid::indexOf(next.column, next.row)]) continue;
                        // Marked when queued, not when visited, or a cell reached from two sides
                        // would be counted twice.
                        seen[ScreenGrid::indexOf(next.column, next.row)] = true;
                        open.push_back(next);
                    }
                return static_cast<int>(open.size());
            };
            // The room stands first in the pair, so comparing pairs ranks by room and uses the
            // heading only to break ties.
            std::vector<std::pair<int, Heading>> choices;
            for (Heading h : {Heading::Right, Heading::Left, Heading::Up, Heading::Down}) {
                const int column = attempt.headColumn + stepOf(h).column, row = attempt.headRow + stepOf(h).row;
                if (freeAt(column, row)) choices.push_back({room(column, row), h});
            }
            // With no free neighbour the walk ends early, and the check on the number of steps
            // after the loop reports it.
            if (choices.empty()) break;
            const int most = std::max_element(choices.begin(), choices.end())->first;
            std::erase_if(choices, [&](const auto& c) { return c.first < most; });
            const bool straight = std::any_of(choices.begin(), choices.end(),
                                              [&](const auto& c) { return c.second == attempt.heading; });
            // The heading is set directly, so it governs the very next step; a key would turn the
            // worm only after that step. A turn is forced when going straight is not among the
            // roomiest choices, and otherwise tried about one time in six. The draw may pick
            // straight on again.
            if (!straight || random() % 6 == 0) attempt.heading = choices[random() % choices.size()].second;
            ASSERT_EQ(scene.step(attempt), false) << "step " << steps;

            // -1 marks a cell that is not checked: one no slot names, or the head's.
            std::array<int, kColumns * kRows> expected;
            expected.fill(-1);
            const int length = std::clamp<int>(attempt.wormLength, 0, kTrailSlots);
            // Going from oldest to newest lets the newer slot win. If slots 40 and 2 name one cell
            // and the length is 5, slot 40 writes black and slot 2 then writes the body colour,
            // which is what must be on screen.
            for (int k = kTrailSlots; k >= 1; --k) {
                const TrailSlot& slot = attempt.slot(k);
                expected[ScreenGrid::indexOf(slot.column, slot.row)] = k <= length ? body : kLeftAttribute;
            }
            // The worm may walk back over its left trail, so an old slot can name the cell where
            // the head now stands, and the head's colour is there instead.
            expected[ScreenGrid::indexOf(attempt.headColumn, attempt.headRow)] = -1;
            for (int row = 1; row <= kRows; ++row)
                for (int column = 1; column <= kColumns; ++column)
                    if (const int want = expected[ScreenGrid::indexOf(column, row)];
                        want >= 0 && scene.attribute(column, row) != want) {
                        FAIL() << "step " << steps << ", cell " << column << "," << row << ": "
                               << int(scene.attribute(column, row)) << " where the rule gives " << want;
                    }
        }
        // The worm starts with length 1, so this needs at least 20 apples eaten; a walk that
        // hardly grew would test little of the body's painting.
        EXPECT_GT(attempt.wormLength, 20);
        EXPECT_GT(steps, kTrailSlots) << "the walk shut itself in";
    }
}

// With the border cell ahead made free, only the guard stops the worm: it ends the attempt but
// takes no life. The border as it is takes exactly one.
TEST(StepLoopRules, EdgeGuardEndsTheAttemptWithoutALife) {
    struct Case {
        Heading heading;
        Place head;
        Place border;
    };
    const Case cases[] = {
        {Heading::Right, {49, 10}, {50, 10}},
        {Heading::Left, {2, 10}, {1, 10}},
        {Heading::Up, {10, 2}, {10, 1}},
        {Heading::Down, {10, 49}, {10, 50}},
    };
    for (bool borderFree : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message() << "heading " << int(c.heading) << (borderFree ? " free" : " wall"));
            CampaignScene scene;
            AttemptState attempt = scene.startAttempt();
            // Placing the head by its fields saves the walk there: from (49, 10) heading right, a
            // single step reaches the border at (50, 10).
            attempt.heading = c.heading;
            attempt.headColumn = static_cast<int16_t>(c.head.column);
            attempt.headRow = static_cast<int16_t>(c.head.row);
            // Only the glyph changes and the wall colour stays. That is enough, since a cell
            // without the block glyph is no obstacle.
            if (borderFree) scene.rig.console.setCellGlyph(c.border.column, c.border.row, kGlyphSpace);
            scene.rig.keys.key('x');

            EXPECT_EQ(scene.step(attempt), true);
            // The crashed flag is set in both variants, so it alone does not tell whether a life
            // was lost.
            EXPECT_TRUE(attempt.crashed);
            EXPECT_EQ(scene.campaign.lives, borderFree ? 3 : 2);
            EXPECT_EQ(attempt.headColumn, c.border.column);
            EXPECT_EQ(attempt.headRow, c.border.row);
            EXPECT_EQ(scene.glyph(c.border.column, c.border.row), kGlyphFace);
        }
    }
}

// An apple is worth 10 points, and a life is due for each full thousand up to 9000 once the score
// is strictly above it. The count of lives already given keeps a threshold from paying twice: at
// 2010 with none given, one step gives two, while at 10010 with nine given it gives none.
TEST(StepLoopRules, ApplesScoreAndThresholdsGiveOneLifeEach) {
    struct Case {
        const char* what;
        int16_t score;
        int16_t bonusGiven;
        bool apple;
        int16_t scoreAfter;
        int16_t livesAfter;
        int16_t bonusAfter;
    };
    const Case cases[] = {
        {"exactly 1000 gives none", 990, 0, true, 1000, 3, 0},
        {"the apple that passes 1000 gives it at once", 1000, 0, true, 1010, 4, 1},
        {"the first step above it gives it", 1010, 0, false, 1010, 4, 1},
        {"a threshold given before gives no second life", 1000, 1, true, 1010, 3, 1},
        {"two thresholds passed at once give two", 2010, 0, false, 2010, 5, 2},
        {"9000 is the last", 9990, 8, true, 10000, 4, 9},
        {"nothing above 9000", 10010, 9, true, 10020, 3, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CampaignScene scene;
        // Both arms name the vector type because a bare brace list cannot be an operand of the
        // conditional operator.
        AttemptState attempt = scene.startAttempt(c.apple ? std::vector<Place>{{3, 2}} : std::vector<Place>{});
        scene.campaign.score = c.score;
        scene.campaign.bonusLivesGiven = c.bonusGiven;
        scene.step(attempt);
        EXPECT_EQ(scene.campaign.score, c.scoreAfter);
        EXPECT_EQ(scene.campaign.lives, c.livesAfter);
        EXPECT_EQ(scene.campaign.bonusLivesGiven, c.bonusAfter);
        EXPECT_EQ(attempt.wormLength, c.apple ? 2 : 1);
    }
}

// An arrow reaches the game as two values. The start wait takes the first, and the second stays
// for the first step, which moves right to (3, 2) before it turns the worm down.
TEST_F(StepLoop, StartKeyArrowTurnsAfterTheFirstStep) {
    applesAt({}, 10);
    rig.keys.down();
    AttemptState attempt = setUpAttempt(game, campaign);
    EXPECT_EQ(attempt.heading, Heading::Right);

    step(attempt);
    EXPECT_EQ(attempt.headColumn, 3);
    EXPECT_EQ(attempt.headRow, 2);
    EXPECT_EQ(attempt.heading, Heading::Down);
    step(attempt);
    EXPECT_EQ(attempt.headColumn, 3);
    EXPECT_EQ(attempt.headRow, 3);
}

// The capitals H, M and K steer like arrows because they are the second values that up, right and
// left send, and the step does not ask whether a lead value came first. Small letters and digits
// have other codes and do nothing.
TEST(StepLoopRules, KeysThatSteer) {
    struct Case {
        uint8_t key;
        bool extended;
        Heading heading;
    };
    // The worm goes down at first, so that a key without effect leaves Down.
    const Case cases[] = {
        {kKeyUp, true, Heading::Up}, {kKeyRight, true, Heading::Right},
        {kKeyLeft, true, Heading::Left}, {'H', false, Heading::Up},
        {'M', false, Heading::Right},    {'K', false, Heading::Left},
        {'h', false, Heading::Down},     {'2', false, Heading::Down},
        {kKeyEnter, false, Heading::Down},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.key));
        CampaignScene scene;
        AttemptState attempt = scene.startAttempt();
        attempt.heading = Heading::Down;
        if (c.extended)
            scene.rig.keys.extended(c.key);
        else
            scene.rig.keys.key(c.key);
        EXPECT_EQ(scene.step(attempt), false);
        EXPECT_EQ(attempt.heading, c.heading);
        // For an arrow the second value is remembered, not the lead one.
        EXPECT_EQ(attempt.lastKey, c.key);
        // An arrow's two values must both be gone after one step, or the leftover would be read as
        // the next step's key.
        EXPECT_FALSE(scene.rig.console.keyWaiting());
    }
}

// Down acts from the second step, to (3, 3), and left from the third, to (2, 3). Draining the
// queue in one step would lose the down turn.
TEST_F(StepLoop, OneKeyPerStepTheSecondWaitsForTheNext) {
    AttemptState attempt = startAttempt();
    rig.keys.down().left();
    step(attempt);
    EXPECT_EQ(attempt.heading, Heading::Down);
    EXPECT_EQ(rig.keys.pending(), 1u);
    step(attempt);
    EXPECT_EQ(attempt.heading, Heading::Left);
    EXPECT_EQ(attempt.headRow, 3);
    step(attempt);
    EXPECT_EQ(attempt.headColumn, 2);
    EXPECT_EQ(attempt.headRow, 3);
}

// Turning straight back is not refused. After one step the head is at (3, 2) and the single body
// cell at (2, 2), so heading left runs into it even at the shortest length.
TEST_F(StepLoop, ReversingRunsIntoTheBody) {
    AttemptState attempt = startAttempt();
    rig.keys.left();
    EXPECT_EQ(step(attempt), false);
    rig.keys.key('x');
    EXPECT_EQ(step(attempt), true);
    EXPECT_TRUE(attempt.crashed);
    EXPECT_EQ(campaign.lives, 2);
}

// Esc is read after the move, so the head still reaches column 3, and the attempt ends without
// counting as a crash.
TEST_F(StepLoop, EscEndsTheAttemptAfterItsStep) {
    AttemptState attempt = startAttempt();
    rig.keys.esc();
    EXPECT_EQ(step(attempt), true);
    EXPECT_FALSE(attempt.crashed);
    EXPECT_EQ(attempt.headColumn, 3);
    EXPECT_EQ(attempt.lastKey, kKeyEsc);
}

TEST_F(StepLoop, AfterACrashOneKeyIsAwaitedAndTakenWhole) {
    AttemptState attempt = startAttempt();
    rig.console.setCellGlyph(3, 2, kGlyphBlock);
    rig.console.setCellAttribute(3, 2, kWallAttribute);

    // No key is queued, so the step stops in its wait. The display must already show the head over
    // the wall by then, for the player to see the crash while waiting.
    EXPECT_EQ(step(attempt), std::nullopt);  // waiting for the key
    EXPECT_EQ(rig.display.lastGrid.at(3, 2), (Cell{kGlyphFace, kHeadAttribute}));
    EXPECT_EQ(rig.keys.waits(), 1u);

    // A second scene is used because the first attempt is still held in its wait. Here an arrow
    // answers it, and both its values must be taken so that none is left for whatever reads the
    // keyboard next.
    CampaignScene scene;
    AttemptState again = scene.startAttempt();
    scene.rig.console.setCellGlyph(3, 2, kGlyphBlock);
    scene.rig.console.setCellAttribute(3, 2, kWallAttribute);
    scene.rig.keys.up();
    EXPECT_EQ(scene.step(again), true);
    EXPECT_EQ(again.lastKey, kKeyUp);
    EXPECT_FALSE(scene.rig.console.keyWaiting());
}

TEST_F(StepLoop, AfterTheLastAppleTheWormGoesOnUntilAKey) {
    std::vector<Place> row;
    for (int c = 3; c <= 12; ++c) row.push_back({c, 2});
    AttemptState attempt = startAttempt(row);
    // The first ten steps eat the apples in columns 3 to 12, giving length 1 + 10 and 10 * 10
    // points; the last two show that the attempt goes on with none left.
    for (int i = 0; i < 12; ++i) ASSERT_EQ(step(attempt), false) << i;
    EXPECT_EQ(attempt.wormLength, 11);
    EXPECT_EQ(campaign.score, 100);
    // This key neither steers nor is Esc, so what ends the attempt is that any key does once the
    // apples are gone.
    rig.keys.key('x');
    EXPECT_EQ(step(attempt), true);
    EXPECT_FALSE(attempt.crashed);
}

TEST_F(StepLoop, RunAttemptStepsUntilTheEnd) {
    AttemptState attempt = startAttempt();
    // Values no fresh sweep would have, so that the first tone of 800 below proves runAttempt
    // resets them.
    attempt.stepTone = 123;
    attempt.toneRising = true;
    // The key arrives at tick 500, when the fifth pause of 100 ends. The check at the end of that
    // step finds it, which makes five sleeps and moves the head from column 2 to 7.
    rig.keys.key(kKeyEsc, 5 * 100);
    runAttempt(game, campaign, attempt);
    EXPECT_EQ(rig.clock.sleeps().size(), 5u);
    EXPECT_EQ(attempt.headColumn, 7);
    EXPECT_EQ(rig.tones.starts().front(), 800);  // every attempt's sweep starts afresh
}

// Sets the sweep to its starting state by hand, because calling step directly bypasses the reset
// in runAttempt.
std::vector<int> stepsTones(CampaignScene& scene, AttemptState& attempt, int steps) {
    attempt.stepTone = 800;
    attempt.toneRising = false;
    for (int i = 0; i < steps; ++i) scene.step(attempt);
    return scene.rig.tones.starts();
}

// Both ends are included when the stride lands on them: from 280 to 250 by -10 gives 280, 270,
// 260, 250. The stride must not be zero, or the loop may never end.
std::vector<int> counting(int from, int to, int by) {
    std::vector<int> values;
    for (int v = from; by > 0 ? v <= to : v >= to; v += by) values.push_back(v);
    return values;
}

std::vector<int> joined(std::initializer_list<std::vector<int>> parts) {
    std::vector<int> all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

TEST(StepTone, SweepsBetween250And300AfterTheFirstStep) {
    CampaignScene scene;
    AttemptState attempt = scene.startAttempt();
    // The opening 800 is followed by 280, not 790. From there the tone moves by 10 and turns at
    // 250 and at 300, each of which sounds once per turn.
    EXPECT_EQ(stepsTones(scene, attempt, 17),
              joined({{800}, counting(280, 250, -10), counting(260, 300, 10), counting(290, 250, -10), {260, 270}}));

    // Each tone sounds exactly through its step's pause.
    const auto& log = scene.rig.tones.entries();
    // Seventeen steps leave two entries each, a start and a stop with 0 Hz, so the loop below
    // walks them in pairs.
    ASSERT_EQ(log.size(), 34u);
    for (std::size_t i = 0; i < log.size(); i += 2) {
        EXPECT_EQ(log[i + 1].hz, 0);
        EXPECT_EQ(log[i + 1].tick - log[i].tick, 100u);
    }
    EXPECT_EQ(scene.rig.clock.sleeps(), std::vector<uint32_t>(17, 100));
}

TEST(StepTone, AnAppleSounds400AndTheSweepGoesOnFromThere) {
    {
        SCOPED_TRACE("eaten while falling");
        CampaignScene scene;
        AttemptState attempt = scene.startAttempt({{5, 2}});  // eaten in step 3
        // The third tone would have been 270, and 400 takes its place. The fall then goes on by
        // tens from 400 to 250, where the sweep turns as usual.
        EXPECT_EQ(stepsTones(scene, attempt, 21),
                  joined({{800, 280}, counting(400, 250, -10), {260, 270, 280}}));
    }
    {
        SCOPED_TRACE("eaten while rising");
        CampaignScene scene;
        AttemptState attempt = scene.startAttempt({{8, 2}});  // eaten in step 6
        // Going right, the worm would meet the border at column 50 in step 48, before the 49 steps
        // are done. Turned down at row 2, it makes 43 more steps and ends at row 45.
        scene.rig.keys.extended(kKeyDown, 600);  // then down at the end of step 6, clear of the border
        // At 250 the sweep had turned, so the tone climbs from 400. After 780 it drops to 280 but
        // keeps its direction, rising to 300 before it falls.
        EXPECT_EQ(stepsTones(scene, attempt, 49),
                  joined({{800, 280, 270, 260, 250}, counting(400, 780, 10), {280, 290, 300, 290, 280}}));
    }
}

// Each pause is cut to whole seconds on its own and the remainder is dropped: twelve pauses of 100
// ticks add nothing although together they exceed 1000, while one of 1000 adds 1.
TEST(StepTime, OnlyPausesOfASecondOrMoreCountAsTime) {
    struct Case {
        int16_t delayUnit;
        int16_t perStep;
    };
    for (const Case& c : {Case{1, 0}, Case{10, 0}, Case{100, 1}, Case{1000, 10}}) {
        SCOPED_TRACE(c.delayUnit);
        CampaignScene scene;
        // Must be set before the attempt starts, since the step's pause is worked out from it
        // there.
        scene.game.delayUnit = c.delayUnit;
        AttemptState attempt = scene.startAttempt();
        EXPECT_EQ(attempt.stepPause, 10 * c.delayUnit);
        for (int i = 0; i < 12; ++i) scene.step(attempt);
        EXPECT_EQ(attempt.timeCounter, 12 * c.perStep);
        EXPECT_EQ(scene.rig.clock.sleeps(), std::vector<uint32_t>(12, 10u * c.delayUnit));
    }
}

// Each step adds 10 to the time, so 32760 would reach 32780, and two apples would bring 32750 to
// 32770. Both stop at 32767, where a 16-bit value would otherwise wrap to negative.
TEST_F(StepLoop, TimeAndScoreStopAtTheEndOfTheirRange) {
    game.delayUnit = 1000;
    AttemptState attempt = startAttempt({{3, 2}, {4, 2}});
    attempt.timeCounter = 32760;
    campaign.score = 32750;
    // Marks all the bonus lives as given, so the high score sets off none.
    campaign.bonusLivesGiven = 9;
    step(attempt);
    step(attempt);
    EXPECT_EQ(attempt.timeCounter, 32767);
    EXPECT_EQ(campaign.score, 32767);

    // The lower end holds as well: charging the time against a score already near the bottom stops
    // at -32768.
    campaign.score = -32760;
    EXPECT_EQ(chargedScore(campaign.score, attempt.timeCounter), -32768);
}

}  // namespace
}  // namespace zarb::campaign_tests
