// The real clock: a delay tick is one millisecond of the system's monotonic clock, and a pause
// sleeps to its deadline without using the processor. The time of day seeds the random numbers.
// The deadlines lie on the program's time line (console/pace_keeper.h).
#pragma once

#include <time.h>

#include <cstdint>

#include "console/devices.h"
#include "console/pace_keeper.h"

namespace zarb {

class SystemClock final : public Clock {
public:
    // What a sleep attends to besides its deadline: the terminal takes keys and signals in
    // while the game pauses, in the same wait.
    class Waiter {
    public:
        virtual ~Waiter() = default;
        // Waits at most `timeout` for what it attends to and takes that in; may return early.
        // May throw (a ProgramEnd) to end the sleep.
        virtual void waitAtMost(const timespec& timeout) = 0;
    };

    // Sleeps wait through `waiter` from now on (nullptr: a plain sleep).
    void waitWith(Waiter* waiter) { waiter_ = waiter; }

    void sleep(uint32_t ticks) override;
    uint32_t timeOfDay() override;

    // The time line the pauses keep; a keyboard that waits for a key starts it again.
    PaceKeeper& pace() { return pace_; }

    // Milliseconds of the monotonic clock (for timing measurements).
    static int64_t nowMs();

    // The deadline `ticks` milliseconds after `start`.
    static timespec deadlineAfter(const timespec& start, uint32_t ticks);
    // Nanoseconds from `now` to `deadline`; 0 or less once it is reached.
    static int64_t nsUntil(const timespec& now, const timespec& deadline);
    // How long to ask the next wait to last when the deadline is `leftNs` away. The kernel lets
    // a timed wait run over by 0.1% of its length (0.5% for a process of lowered priority), at
    // most 100 ms. A short wait goes straight to the deadline; a long one stops short by that
    // margin, and a second, short wait lands on the deadline.
    static int64_t nextWaitNs(int64_t leftNs);

private:
    Waiter* waiter_ = nullptr;
    PaceKeeper pace_;
};

}  // namespace zarb
