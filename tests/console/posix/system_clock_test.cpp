// The real clock: pauses that never end early, and a wake-up that can end a long pause.
#include "console/posix/system_clock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <utility>

namespace zarb {
namespace {

// Owns both ends of a non-blocking pipe. The write end stays open while `drain` reads, so an empty
// pipe gives no end of file; O_NONBLOCK makes that read fail and the loop stop, where a blocking
// one would hang.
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

// Waits on the pipe, as the terminal waits on its signal pipe: a byte there runs `onWake`,
// which drains it and may end the sleep by throwing.
struct PipeWaiter final : SystemClock::Waiter {
    // The descriptor is borrowed: the Pipe has to outlive this waiter.
    PipeWaiter(int fd, std::function<void()> onWake) : fd(fd), onWake(std::move(onWake)) {}
    void waitAtMost(const timespec& timeout) override {
        pollfd p{fd, POLLIN, 0};
        // A timeout (0) and an error (-1) both return without a word, so the caller has to look at
        // the time again to know whether its deadline has come.
        if (ppoll(&p, 1, &timeout, nullptr) > 0) onWake();
    }
    int fd;
    std::function<void()> onWake;
};

TEST(SystemClock, WakeThatEndsTheProgramEndsALongSleep) {
    Pipe p;
    SystemClock clock;
    int wakes = 0;
    PipeWaiter waiter(p.fds[0], [&] {
        ++wakes;
        p.drain();
        // Leaves through `waitAtMost` and `sleep` up to the test's own catch.
        throw ProgramEnd{143};
    });
    clock.waitWith(&waiter);
    // The byte is in the pipe before the sleep starts, so the first poll finds it at once and no
    // second thread is needed.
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
    PipeWaiter waiter(p.fds[0], [&] {
        ++wakes;
        // Poll reports a byte for as long as it is unread; left there, it would wake the sleep
        // again and `wakes` would pass 1.
        p.drain();
    });
    clock.waitWith(&waiter);
    p.poke();
    auto start = std::chrono::steady_clock::now();
    clock.sleep(30);
    auto slept = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(wakes, 1);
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

TEST(SystemClock, DeadlinesCarryIntoSecondsAndNeverOverflowAt32Bits) {
    struct Case {
        timespec start;
        uint32_t ticks;
        timespec deadline;
    };
    // The third case carries: 950,000,000 + 100,000,000 ns is 1,050,000,000, so one second moves
    // over and 50,000,000 ns remain. The last is the largest uint32_t, 4,294,967 s and 295 ms,
    // whose nanoseconds need 64-bit arithmetic.
    const Case cases[] = {
        {{10, 0}, 0, {10, 0}},
        {{10, 0}, 100, {10, 100000000}},
        {{10, 950000000}, 100, {11, 50000000}},
        {{10, 999999999}, 1, {11, 999999}},
        {{10, 500000000}, 60000, {70, 500000000}},
        {{0, 0}, 4294967295u, {4294967, 295000000}},
    };
    for (const Case& c : cases) {
        const timespec d = SystemClock::deadlineAfter(c.start, c.ticks);
        EXPECT_EQ(d.tv_sec, c.deadline.tv_sec) << c.ticks;
        EXPECT_EQ(d.tv_nsec, c.deadline.tv_nsec) << c.ticks;
        EXPECT_EQ(SystemClock::nsUntil(c.start, d), static_cast<int64_t>(c.ticks) * 1000000) << c.ticks;
    }
}

TEST(SystemClock, LongWaitsStopShortOfTheKernelsOverrunAndShortOnesGoStraightToTheDeadline) {
    constexpr int64_t ms = 1000000;
    // The longest a wait of w may overrun: 0.5% of it (a process of lowered priority), at most 100 ms.
    auto overrun = [](int64_t w) { return std::min<int64_t>(w / 200, 100 * ms); };
    for (int64_t left : {int64_t{0}, 1 * ms, 100 * ms, 200 * ms}) {
        EXPECT_EQ(SystemClock::nextWaitNs(left), left) << left / ms << " ms: one wait";
    }
    // A deadline already past gives no wait, not a negative timeout, which ppoll would refuse.
    EXPECT_EQ(SystemClock::nextWaitNs(-5), 0);
    for (int64_t left : {201 * ms, 1000 * ms, 5000 * ms, 60000 * ms, int64_t{4294967295} * ms}) {
        const int64_t first = SystemClock::nextWaitNs(left);
        EXPECT_LT(first + overrun(first), left) << left / ms << " ms: the first wait ends before the deadline";
        const int64_t rest = left - first;
        EXPECT_EQ(SystemClock::nextWaitNs(rest), rest) << left / ms << " ms: the second reaches it";
        EXPECT_LE(rest / 1000, ms / 4) << left / ms << " ms: overrunning a quarter of a millisecond at most";
        // The tighter of the two bounds: 0.5% of the rest stays within 1 ms only up to about 200
        // ms, the longest wait taken in one piece above.
        EXPECT_LE(overrun(rest), ms) << left / ms << " ms: and a millisecond at lowered priority";
    }
}

}  // namespace
}  // namespace zarb
