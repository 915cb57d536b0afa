// The real clock: pauses that never end early, and a wake-up that can end a long pause.
#include "console/system_clock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>

namespace zarb {
namespace {

// The pipe is non-blocking so that drain() can read until nothing is left: on an empty pipe read()
// returns -1 and the loop ends, where a blocking pipe would hang the test. Each test declares its
// Pipe before the clock, so the clock is destroyed first, while the descriptor it was given is
// still open.
struct Pipe {
    int fds[2] = {-1, -1};
    Pipe() { EXPECT_EQ(pipe2(fds, O_NONBLOCK), 0); }
    ~Pipe() {
        close(fds[0]);
        close(fds[1]);
    }
    void poke() { EXPECT_EQ(write(fds[1], "x", 1), 1); }
    void drain() {
        char b[16];
        while (read(fds[0], b, sizeof b) > 0) {
        }
    }
};

TEST(SystemClock, WakeThatEndsTheProgramEndsALongSleep) {
    Pipe p;
    SystemClock clock;
    int wakes = 0;
    clock.wakeOn(p.fds[0], [&] {
        ++wakes;
        p.drain();
        throw ProgramEnd{143};
    });
    // The byte is already waiting when sleep() starts, so the wake needs no second thread.
    p.poke();
    try {
        clock.sleep(600000);  // ten minutes, unless the wake ends it
        FAIL() << "the sleep went on";
    } catch (const ProgramEnd& end) {
        EXPECT_EQ(end.exitCode, 143);
    }
    EXPECT_EQ(wakes, 1);
}

TEST(SystemClock, WakeThatDoesNotEndItKeepsTheDeadline) {
    Pipe p;
    SystemClock clock;
    int wakes = 0;
    clock.wakeOn(p.fds[0], [&] {
        ++wakes;
        p.drain();
    });
    p.poke();
    auto start = std::chrono::steady_clock::now();
    clock.sleep(30);
    auto slept = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(wakes, 1);
    // The wake comes at the very start of the pause, so a sleep that returned after it would
    // measure close to 0 ms, not 30.
    EXPECT_GE(slept, std::chrono::milliseconds(30)) << "a pause never ends early";
}

TEST(SystemClock, PlainSleepReachesItsDeadlineAndTimeOfDayIsWithinADay) {
    SystemClock clock;
    auto start = std::chrono::steady_clock::now();
    clock.sleep(0);
    clock.sleep(20);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(20));
    EXPECT_LT(clock.timeOfDay(), 24u * 3600u * 1000u);
}

}  // namespace
}  // namespace zarb
