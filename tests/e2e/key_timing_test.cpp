// Keys on time in a real terminal: input is read while the game pauses, so an Esc pressed in
// the middle of a worm's step is taken at that step's key check, not a step later.
#include <gtest/gtest.h>

#include <chrono>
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
    // the pause: 90 ms before the check, more than the 40 ms an Esc waits for a sequence.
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

}  // namespace
}  // namespace zarb::e2e
