/*
 * Shortens a playback's pauses to the viewer's speed and takes the viewer's keys while they last.
 * Each pause is divided by the speed and slept in short pieces, with the keys taken before each
 * one. Esc and break leave by an exception, which cuts through a running pause.
 */
#include "session/viewer_controls.h"

#include <algorithm>

#include "console/exit_codes.h"

namespace zarb::recording {

ViewerControls::ViewerControls(Keyboard& viewerKeys, Clock& clock, double speed)
    : keys_(viewerKeys), clock_(clock), speed_(std::clamp(speed, kSlowest, kFastest)) {}

void ViewerControls::takeKeys() {
    for (;;) {
        if (keys_.breakPressed()) throw ProgramEnd{kBreakExitCode};
        if (!keys_.ready()) return;
        const KeyEvent key = keys_.next();
        if (key.extended) continue;
        switch (key.code) {
            case ' ': paused_ = !paused_; break;
            case '+': speed_ = std::min(speed_ * 2, kFastest); break;
            case '-': speed_ = std::max(speed_ / 2, kSlowest); break;
            case kKeyEsc:
                // Set before the throw, so that ended() already holds when the exception is
                // caught.
                ended_ = true;
                throw ProgramEnd{kEndedByViewer};
            default: break;
        }
    }
}

void ViewerControls::sleepReal(uint32_t ms) {
    while (ms > 0) {
        takeKeys();
        while (paused_) {
            clock_.sleep(kLongestSleep);
            takeKeys();
        }
        const uint32_t now = std::min(ms, kLongestSleep);
        clock_.sleep(now);
        ms -= now;
    }
}

void ViewerControls::sleep(uint32_t ticks) {
    // A speed key waiting here already counts for this pause; one taken inside sleepReal counts
    // from the next.
    takeKeys();
    // A pause shortened by the speed, the fractions carried over so that many short pauses
    // add up as they should.
    owed_ += ticks / speed_;
    // At speed 4, pauses of 10 owe 2.5 each and sleep 2, then 3.
    const auto whole = static_cast<uint32_t>(owed_);
    owed_ -= whole;
    sleepReal(whole);
}

}  // namespace zarb::recording
