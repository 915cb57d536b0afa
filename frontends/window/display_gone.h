// A display server that goes away must end the program with a clear exit code, not a hang
// or the display library's own exit: the code a terminal's hang-up gives.
#pragma once

#include <string>

namespace zarb::window {

constexpr int kDisplayGoneExitCode = 129;

// For the X11 driver, makes a lost connection end the program at once with
// kDisplayGoneExitCode and one line on stderr. Nothing is in the middle of a file write then:
// the display is only spoken to while the program waits or draws. Other drivers report the
// loss as a quit event, which the window handles itself.
void watchForDisplayGone(const char* videoDriver, const std::string& programName);

}  // namespace zarb::window
