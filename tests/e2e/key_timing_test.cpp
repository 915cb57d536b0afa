// Keys on time in a real terminal: input is read while the game pauses, so an Esc pressed in
// the middle of a worm's step is taken at that step's key check, not a step later.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "tests/e2e/game_screen.h"
#include "tests/harness/pty_harness.h"

namespace zarb::e2e {
namespace {

// The column of the worm's face on row 2 (where level 1 starts it, running right); 0: none.
int headColumn(const PtySession& s) {
    for (int column = 2; column <= 49; ++column) {
        if (s.glyph(column, 2) == 2) return column;
    }
    return 0;
}

TEST(KeyTiming, EscInTheMiddleOfAStepEndsTheAttemptAtThatStepsKeyCheck) {
    PtySession s;
    s.writeFile("zarbset.dat", settingsFor(10));  // 100 ms a step
    s.start(ZARB_PATH);
    ASSERT_TRUE(s.waitForText("KONEC", 30s)) << s.screenText();
    ASSERT_TRUE(s.waitUntil([&] { return menuCursorOn(s, 23); })) << s.screenText();
    s.type(keys::kEnter);
    ASSERT_TRUE(s.waitUntil([&] { return headColumn(s) == 2; })) << s.screenText();
    s.settle(100ms);
    s.type("x");
    // A step shows its move, then pauses 100 ms, then looks at the keys. Esc goes 10 ms into
    // the pause: 90 ms before the check, far more than the moment an Esc waits for a sequence.
    ASSERT_TRUE(s.waitUntil([&] { return headColumn(s) >= 4; }, 5s)) << s.screenText();
    // On a busy machine this side may be slow to see a move: then it tries the next step.
    int column = 0;
    for (int tries = 0; tries < 10 && column == 0; ++tries) {
        const int seen = headColumn(s);
        ASSERT_TRUE(s.waitUntil([&] { return headColumn(s) != seen; }, 5s)) << s.screenText();
        const auto moved = std::chrono::steady_clock::now();
        s.pump(10ms);
        if (std::chrono::steady_clock::now() - moved < 30ms) column = headColumn(s);
    }
    ASSERT_NE(column, 0) << "never in time for a step";
    s.type(keys::kEsc);
    ASSERT_TRUE(s.waitForText(" PROHRAL SI ")) << s.screenText();
    EXPECT_EQ(headColumn(s), column) << "the worm took another step after the Esc";
}

// Steps a short step's Esc comes late: the worm's column when the program shows the outcome,
// less the column seen when Esc was typed right after a move.
int stepsLateAfterEsc(int unit) {
    PtySession s;
    s.writeFile("zarbset.dat", settingsFor(unit));
    s.start(ZARB_PATH);
    if (!s.waitForText("KONEC", 30s) || !s.waitUntil([&] { return menuCursorOn(s, 23); })) {
        ADD_FAILURE() << s.screenText();
        return -1;
    }
    s.type(keys::kEnter);
    if (!s.waitUntil([&] { return headColumn(s) == 2; })) {
        ADD_FAILURE() << s.screenText();
        return -1;
    }
    s.settle(100ms);
    s.type("x");
    if (!s.waitUntil([&] { return headColumn(s) >= 4; }, 5s)) {
        ADD_FAILURE() << s.screenText();
        return -1;
    }
    const int seen = headColumn(s);
    if (!s.waitUntil([&] { return headColumn(s) != seen; }, 5s)) {
        ADD_FAILURE() << s.screenText();
        return -1;
    }
    const int column = headColumn(s);
    s.type(keys::kEsc);
    if (!s.waitForText(" PROHRAL SI ")) {
        ADD_FAILURE() << s.screenText();
        return -1;
    }
    return headColumn(s) - column;
}

// A lone Esc is decided at the key check, so it is on time however short the step: at delay
// unit 1 a step lasts 10 ms, at 3 it lasts 30 ms, both shorter than a terminal's usual wait
// for the rest of a sequence. At unit 1 a busy machine may see a move a step late itself.
TEST(KeyTiming, EscInAShortStepEndsTheAttemptAtThatStepsKeyCheck) {
    struct Case {
        int unit;
        int allowedLate;
    };
    for (const Case c : {Case{10, 0}, Case{3, 0}, Case{1, 1}}) {
        const int late = stepsLateAfterEsc(c.unit);
        std::printf("delay unit %d: Esc %d steps late\n", c.unit, late);
        EXPECT_GE(late, 0) << "unit " << c.unit;
        EXPECT_LE(late, c.allowedLate) << "unit " << c.unit;
    }
}

}  // namespace
}  // namespace zarb::e2e
