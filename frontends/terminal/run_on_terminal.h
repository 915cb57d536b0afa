// Runs a program on the real devices: the terminal (display and keyboard), the sound card and
// the system clock. Restores the terminal on every way out and returns the exit code.
#pragma once

#include <functional>

#include "console/console.h"
#include "console/run_layer.h"

namespace zarb {

// `layer`, when given, may wrap the devices (a recording, a playback). `volume` is the
// player's, 0 to 100 (frontends/sound/volume.h); at 0 no sound device is opened.
int runOnTerminal(const std::function<void(Console&)>& program, const RunLayer& layer = {}, int volume = 100);

}  // namespace zarb
