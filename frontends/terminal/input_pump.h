// The terminal's keyboard and the clock's waiter: the bytes typed are read as they arrive in
// every wait (the pauses included), in one wait on the terminal, the signal pipe and the
// deadline, decoded by the KeyDecoder into the key queue; the signals are acted on there.
#pragma once

#include <time.h>

#include <array>
#include <functional>
#include <optional>
#include <utility>

#include "console/devices.h"
#include "console/key_queue.h"
#include "console/pace_keeper.h"
#include "console/posix/signals.h"
#include "console/posix/system_clock.h"
#include "frontends/terminal/key_decoder.h"

namespace zarb::terminal {

class InputPump final : public Keyboard, public SystemClock::Waiter {
public:
    // `charset`: the locale's single-byte character set, where it has one (else UTF-8). The
    // signals must be watched (SignalWatch) for as long as this object lives.
    explicit InputPump(const std::optional<std::array<char32_t, 128>>& charset);

    // A key read right after a wait costs no system call: what came during the wait is in.
    bool ready() override;
    KeyEvent next() override;
    bool breakPressed() override;

    // The clock's sleeps wait here: input is read and decoded as it arrives, a signal is acted
    // on (an end throws ProgramEnd).
    void waitAtMost(const timespec& timeout) override;
    // Waits for whatever comes first: input, a signal.
    void waitForAnything() { waitOnce(nullptr); }

    // A wait for a key starts this time line (the clock's) again: the program's own time
    // stands still while it waits for the player.
    void restartPaceOnKeyWaits(PaceKeeper* pace) { pace_ = pace; }
    // Called when the terminal's size changed (or a stop from outside ended) and its screen
    // must be sent again.
    void onResize(std::function<void()> resized) { resized_ = std::move(resized); }

    // Acts on what the signals asked for: ends the program (throws ProgramEnd 128 + signal),
    // notes Ctrl+Break, reports a resize. Every wait and every update calls it: with nothing
    // asked, it costs a look at the flags.
    void serviceSignals() {
        if (posix::SignalWatch::pending()) actOnSignals();
    }
    // Whether Ctrl+Break has been noted (no system call, no signal looked at).
    bool breakNoted() const { return keys_.breakPressed(); }

private:
    void actOnSignals();
    // One wait on the terminal and the signal pipe, at most `timeout` (nullptr: no limit);
    // takes in what came.
    void waitOnce(const timespec* timeout);
    void readInput(short events);
    void takeDecoded();
    // The key check's decision on a lone Esc: waits the moment an Esc that has just come may
    // still need for the rest of its sequence.
    void settleEscape();

    KeyDecoder decoder_;
    KeyQueue keys_;
    PaceKeeper* pace_ = nullptr;
    std::function<void()> resized_;
    bool waitedSinceCheck_ = false;  // a wait has taken the input in since ready() last looked
    unsigned continuedAtLook_ = 0;   // the SIGCONTs counted when the last look began
};

}  // namespace zarb::terminal
