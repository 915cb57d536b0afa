// The real clock: a delay tick is one millisecond of the system's monotonic clock, and a pause
// sleeps to its deadline without using the processor. The time of day seeds the random numbers.
#pragma once

#include <cstdint>
#include <functional>
#include <utility>

#include "console/devices.h"

namespace zarb {

class SystemClock final : public Clock {
public:
    // While a sleep waits, `fd` turning readable runs `handle` (which must drain it) and the
    // sleep goes on to the same deadline. `handle` may throw (a ProgramEnd) to end the sleep:
    // that is how a termination request ends a long pause at once.
    void wakeOn(int fd, std::function<void()> handle) {
        wakeFd_ = fd;
        onWake_ = std::move(handle);
    }

    void sleep(uint32_t ticks) override;
    uint32_t timeOfDay() override;

    // Milliseconds of the monotonic clock (for timing measurements).
    static int64_t nowMs();

private:
    int wakeFd_ = -1;
    std::function<void()> onWake_;
};

}  // namespace zarb
