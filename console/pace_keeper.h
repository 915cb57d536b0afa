// The program's own time line, which every real clock keeps the pauses on: a pause ends at its
// deadline there, counted from where the pause before it ended, so neither a late wake-up nor
// the work between two pauses (drawing the frame, say) lengthens the steps. That is the pace
// the game was designed for: one step = 10 x the delay unit in ms, as on the machines it was
// made for, whose work between pauses took no time.
#pragma once

#include <cstdint>

namespace zarb {

class PaceKeeper {
public:
    // Lateness up to this is made up by the next pause; more (a suspended machine, a frozen
    // tab, a long wait for a key) is dropped, so the time line never asks for a burst of steps.
    static constexpr int64_t kMostMadeUpUs = 25'000;

    // The moment, on the clock's own scale of microseconds, at which a pause of `ticks`
    // milliseconds asked for at `nowUs` ends. May lie in the past: the pause then returns at once.
    int64_t deadlineUs(uint32_t ticks, int64_t nowUs);

    // Where the program stands on its time line at `nowUs`: at the end of the last pause
    // while it works on within the bound, else now. Tones are placed by it.
    int64_t programNowUs(int64_t nowUs) const;

    // The program has waited for something outside its own time (a key): its time line goes
    // on from the next pause's start.
    void restart() { running_ = false; }

private:
    bool onTimeLine(int64_t nowUs) const { return running_ && nowUs - lastDeadlineUs_ <= kMostMadeUpUs; }

    int64_t lastDeadlineUs_ = 0;
    bool running_ = false;
};

}  // namespace zarb
