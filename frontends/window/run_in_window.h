// Runs a program in a window of its own: the window (display and keyboard), the sound card and
// a clock that serves the window while it sleeps. The twin of runOnTerminal, with the same
// exit codes; without a display it says so and returns 1.
#pragma once

#include <functional>

#include "console/console.h"
#include "console/run_layer.h"
#include "frontends/window/window_options.h"

namespace zarb {

// `layer`, when given, may wrap the devices (a recording, a playback).
int runInWindow(const std::function<void(Console&)>& program, const window::WindowOptions& options,
                const RunLayer& layer = {});

}  // namespace zarb
