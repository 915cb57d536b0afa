// Runs a program in a window of its own: the window (display and keyboard), the sound card and
// a clock that serves the window while it sleeps. The twin of runOnTerminal, with the same
// exit codes; without a display it says so and returns 1.
#pragma once

#include <functional>

#include "console/console.h"
#include "frontends/window/window_options.h"

namespace zarb {

int runInWindow(const std::function<void(Console&)>& program, const window::WindowOptions& options);

}  // namespace zarb
