// The real speaker: a square-wave tone through the sound card, or silence where no sound
// device can be opened (or the game was built without the audio library).
#pragma once

#include <memory>

#include "console/devices.h"

namespace zarb {

class SilentSpeaker final : public Speaker {
public:
    void start(int) override {}
    void stop() override {}
};

// Opens the sound card; never fails: without a device it returns a SilentSpeaker. Prints
// nothing on the terminal.
std::unique_ptr<Speaker> openSpeaker();

}  // namespace zarb
