// A speaker the player can silence and bring back while the game runs (the window's mute key).
// Muted, no tone reaches the sound card and none is opened for one; unmuted, the tone the game
// has on sounds again from that moment. The game's timing never depends on it. A frontend
// can also hold the sound for a while (the game paused), apart from the player's choice.
#pragma once

#include <functional>
#include <memory>
#include <utility>

#include "console/devices.h"
#include "frontends/sound/volume.h"

namespace zarb {

class MuteSwitch final : public Speaker {
public:
    // Opens the real speaker at a volume above 0 (openSpeaker, with whatever the frontend
    // wraps around it).
    using Opener = std::function<std::unique_ptr<Speaker>(int volume)>;

    // `volume` as the player chose it. Above 0 the speaker is opened at once, as it always
    // was; at 0 the switch starts muted, opens nothing, and unmuting plays at full volume.
    MuteSwitch(int volume, Opener open)
        : volume_(volume > kSilentVolume ? volume : kFullVolume),
          muted_(volume <= kSilentVolume),
          open_(std::move(open)) {
        if (!muted_) speaker_ = open_(volume_);
    }

    void start(int hz) override {
        on_ = hz;
        if (silent()) return;
        speaker_->start(hz);
        sounding_ = true;
    }

    void stop() override {
        on_ = 0;
        // A stop with nothing sounding would only wake a resting sound card.
        if (!sounding_) return;
        speaker_->stop();
        sounding_ = false;
    }

    void toggle() {
        muted_ = !muted_;
        follow();
    }

    // Silence while held, whatever the player chose; let go, the game's tone sounds again
    // unless the player has muted it.
    void hold(bool held) {
        held_ = held;
        follow();
    }

    bool muted() const { return muted_; }
    // The real speaker once opened, else nothing; for the tests and the measurements.
    const Speaker* opened() const { return speaker_.get(); }

private:
    bool silent() const { return muted_ || held_; }
    // The speaker as the switch now stands: silent, or sounding the game's tone.
    void follow() {
        if (silent()) {
            if (sounding_) speaker_->stop();
            sounding_ = false;
            return;
        }
        if (!speaker_) speaker_ = open_(volume_);
        if (on_ > 0 && !sounding_) {
            speaker_->start(on_);
            sounding_ = true;
        }
    }

    int volume_;        // what unmuting plays at
    bool muted_;
    bool held_ = false;
    Opener open_;
    std::unique_ptr<Speaker> speaker_;
    int on_ = 0;        // the game's tone, 0 while it has none on
    bool sounding_ = false;  // speaker_ has a tone on
};

}  // namespace zarb
