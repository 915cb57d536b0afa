// Keys on time in a real terminal: input is read while the game pauses, so an Esc pressed in
// the middle of a worm's step is taken at that step's key check, not a step later. The game
// is held (stopped) in a step's pause while the Esc is typed, so that the step the Esc belongs
// to is known however slow the machine: what it showed then is the step it pauses in.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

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

// Steps an Esc comes late: the worm's column when the program shows the outcome, less the
// column it showed in the pause the Esc was typed in.
// `pastTheStep`: held past the step's end, the game wakes with its pause over and goes
// straight to the key check, the Esc just in (a slow machine can only hold it longer).
int stepsLateAfterEsc(int unit, bool pastTheStep) {
    PtySession s;
    s.writeFile("zarbset.dat", settingsFor(static_cast<uint16_t>(unit)));
    s.start(ZARB_PATH);
    if (!s.waitForText("KONEC") || !s.waitUntil([&] { return menuCursorOn(s, 23); })) {
        ADD_FAILURE() << s.screenText();
        return -1;
    }
    s.type(keys::kEnter);
    if (!s.waitUntil([&] { return headColumn(s) == 2; }) || !s.waitUntilIdle()) {
        ADD_FAILURE() << s.screenText();
        return -1;
    }
    s.type("x");  // the start key: the worm runs right
    if (!s.waitUntil([&] { return headColumn(s) >= 4; }) || !s.holdInItsWait()) {
        ADD_FAILURE() << s.screenText();
        return -1;
    }
    const int column = headColumn(s);
    s.type(keys::kEsc);
    if (pastTheStep) std::this_thread::sleep_for(std::chrono::milliseconds(10 * unit + 5));
    s.release();
    if (!s.waitForText(" PROHRAL SI ")) {
        ADD_FAILURE() << s.screenText();
        return -1;
    }
    return headColumn(s) - column;
}

TEST(KeyTiming, EscInTheMiddleOfAStepEndsTheAttemptAtThatStepsKeyCheck) {
    // 100 ms a step: the Esc comes early in the pause, long before the key check.
    EXPECT_EQ(stepsLateAfterEsc(10, false), 0) << "the worm took another step after the Esc";
}

// A lone Esc is decided at the key check, so it is on time however short the step: at delay
// unit 1 a step lasts 10 ms, at 3 it lasts 30 ms, both shorter than a terminal's usual wait
// for the rest of a sequence; and still when the Esc comes just as the step ends.
TEST(KeyTiming, EscInAShortStepEndsTheAttemptAtThatStepsKeyCheck) {
    for (const int unit : {3, 1}) {
        for (const bool pastTheStep : {false, true}) {
            const int late = stepsLateAfterEsc(unit, pastTheStep);
            std::printf("delay unit %d%s: Esc %d steps late\n", unit, pastTheStep ? ", at the step's end" : "", late);
            EXPECT_EQ(late, 0) << "unit " << unit << (pastTheStep ? ", at the step's end" : "");
        }
    }
}

}  // namespace
}  // namespace zarb::e2e
