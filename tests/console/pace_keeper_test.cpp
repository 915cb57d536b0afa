// The pacing rule every real clock keeps: pauses end at their deadlines on the program's time
// line, a small lateness is made up by the next pause, a large one is dropped.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

#include "console/pace_keeper.h"

namespace zarb {
namespace {

constexpr int64_t kMs = 1000;

// A fake clock in microseconds: each pause ends at its deadline plus the lateness of its
// wake-up, and the program works a while before it asks for the next.
struct FakeRun {
    PaceKeeper pace;
    int64_t now = 7'000'000 * kMs;  // far into the clock, as a real one is

    // How long the pause asked for now lasts, waking `lateUs` after its deadline.
    int64_t pause(uint32_t ticks, int64_t lateUs = 0) {
        const int64_t start = now;
        const int64_t deadline = pace.deadlineUs(ticks, now);
        now = std::max(now, deadline + lateUs);
        return now - start;
    }
};

TEST(PaceKeeper, LatenessWithinTheBoundIsMadeUpByTheNextPauseAndMoreIsDropped) {
    struct Case {
        const char* what;
        int64_t late;  // how late the first pause wakes
        int64_t work;  // and how long the program works before the second
        int64_t second;
    };
    const Case cases[] = {
        {"on time", 0, 0, 100 * kMs},
        {"a wake-up 5 ms late", 5 * kMs, 0, 95 * kMs},
        {"the frame's write", 0, 400, 100 * kMs - 400},
        {"both", 3 * kMs, 400, 97 * kMs - 400},
        {"as late as the bound", 20 * kMs, 5 * kMs, 75 * kMs},
        {"a millisecond past it", 20 * kMs, 6 * kMs, 100 * kMs},
        {"a suspended machine", 2000 * kMs, 0, 100 * kMs},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeRun run;
        EXPECT_EQ(run.pause(100, c.late), 100 * kMs + c.late);
        run.now += c.work;
        EXPECT_EQ(run.pause(100), c.second);
    }
}

TEST(PaceKeeper, StepsKeepTheDesignedPaceOnAverageAndNeverComeInABurst) {
    FakeRun run;
    const int64_t start = run.now;
    int64_t shortest = INT64_MAX;
    for (int step = 0; step < 1000; ++step) {
        run.now += 300;  // drawing the frame
        shortest = std::min(shortest, run.pause(100, step % 7 == 0 ? 2 * kMs : 60));
    }
    // Every step took 100 ms of the time line; only the last wake-up's lateness is left over.
    EXPECT_LE(run.now - start - 1000 * 100 * kMs, 2 * kMs);
    EXPECT_GE(shortest, 100 * kMs - 25 * kMs);

    // After a frozen tab the game goes on at its pace from now: no step is skipped over.
    run.now += 10'000 * kMs;
    EXPECT_EQ(run.pause(100), 100 * kMs);
}

TEST(PaceKeeper, AWaitForAKeyStartsTheTimeLineAgainAndTonesArePlacedOnIt) {
    FakeRun run;
    run.pause(30, 2 * kMs);
    EXPECT_EQ(run.pace.programNowUs(run.now), run.now - 2 * kMs) << "at the end of the pause";
    run.pace.restart();  // a key read that waited
    EXPECT_EQ(run.pace.programNowUs(run.now), run.now);
    EXPECT_EQ(run.pause(30), 30 * kMs) << "a whole pause from the key";
    run.now += 26 * kMs;
    EXPECT_EQ(run.pace.programNowUs(run.now), run.now) << "beyond the bound the program is at now";
}

}  // namespace
}  // namespace zarb
