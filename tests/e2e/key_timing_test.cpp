// Keys on time in a real terminal: input is read while the game pauses, so an Esc pressed in
// the middle of a worm's step is taken at that step's key check, not a step later.
#include <gtest/gtest.h>

#include <string>

#include "tests/e2e/game_screen.h"
#include "tests/e2e/pty_harness.h"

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
    const int column = headColumn(s);
    s.pump(10ms);
    s.type(keys::kEsc);
    ASSERT_TRUE(s.waitForText(" PROHRAL SI ")) << s.screenText();
    EXPECT_EQ(headColumn(s), column) << "the worm took another step after the Esc";
}

}  // namespace
}  // namespace zarb::e2e
