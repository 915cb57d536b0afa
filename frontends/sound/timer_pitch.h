// The pitch the PC's tone generator gives for a frequency: it counts down from its timer clock
// by a whole divisor, so a tone sounds at the clock divided by that divisor, not at exactly
// the frequency asked. Every speaker plays this pitch, so that all frontends sound alike.
#pragma once

namespace zarb {

inline constexpr int kTimerClock = 1193181;

// The pitch in Hz for a tone of `hz`; 0 for none. Past the timer clock the divisor would be
// 0: such a pitch is far beyond hearing, and it is given as asked.
constexpr double timerPitch(int hz) {
    if (hz <= 0) return 0.0;
    const int divisor = kTimerClock / hz;
    return divisor > 0 ? static_cast<double>(kTimerClock) / divisor : static_cast<double>(hz);
}

}  // namespace zarb
