// The clock of a program in a window: a pause sleeps to its absolute deadline on the program's
// time line like the system clock's, but serves the window meanwhile (its events and the blink).
// The time line runs on the program's own clock, which stands still while the game is paused.
#pragma once

#include "console/devices.h"
#include "console/posix/system_clock.h"
#include "frontends/window/window_screen.h"

namespace zarb::window {

class WindowClock final : public Clock {
public:
    explicit WindowClock(WindowScreen& screen) : screen_(screen) {}
    void sleep(uint32_t ticks) override {
        if (ticks == 0) return;
        screen_.waitUntil(screen_.pace().deadlineUs(ticks, screen_.programNowNs() / 1000) * 1000);
    }
    uint32_t timeOfDay() override { return system_.timeOfDay(); }

private:
    WindowScreen& screen_;
    SystemClock system_;
};

}  // namespace zarb::window
