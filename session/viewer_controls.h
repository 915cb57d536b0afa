// The keys of the person watching a playback, and the pace of what they watch.
#pragma once

#include <cstdint>

#include "console/devices.h"
#include "console/exit_codes.h"

namespace zarb::recording {

// The keys of the person watching a playback, read from the frontend's own keyboard at every
// pause and every recorded wait: Space pauses and resumes, + and - double and halve the speed
// (within 1/4 and 64 times), Esc ends the playback as endProgram(kEndedByViewer) would
// (ended() then says so) and Ctrl+Break as Ctrl+Break does. Its clock sleeps the program's
// pauses shortened by the speed.
class ViewerControls final : public Clock {
public:
    // The exit code of a playback that the viewer ended with Esc: neither the recorded session
    // (0) nor one that differs (1).
    static constexpr int kEndedByViewer = kViewerEndedExitCode;
    static constexpr double kSlowest = 0.25;
    static constexpr double kFastest = 64;
    // Sleeps no longer than this at a time, so that a key is taken at once even in a long pause.
    static constexpr uint32_t kLongestSleep = 50;

    ViewerControls(Keyboard& viewerKeys, Clock& clock, double speed = 1);
    void sleep(uint32_t ticks) override;
    uint32_t timeOfDay() override { return clock_.timeOfDay(); }
    // A recorded wait for a key of `ms` milliseconds, at the speed.
    void wait(uint32_t ms) { sleep(ms); }

    double speed() const { return speed_; }
    bool paused() const { return paused_; }
    bool ended() const { return ended_; }

private:
    void takeKeys();
    void sleepReal(uint32_t ms);

    Keyboard& keys_;
    Clock& clock_;
    double speed_;
    double owed_ = 0;  // milliseconds owed to the pauses, below one
    bool paused_ = false;
    bool ended_ = false;
};

}  // namespace zarb::recording
