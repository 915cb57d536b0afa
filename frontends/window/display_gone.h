// A display server that goes away must end the program with a clear exit code, not a hang
// or the display library's own exit: the code a terminal's hang-up gives.
#pragma once
#include "console/exit_codes.h"

#include <string>

namespace zarb::window {

constexpr int kDisplayGoneExitCode = kHungUpExitCode;

// For the X11 driver, makes a lost connection end the program at once with
// kDisplayGoneExitCode and one line on stderr. Nothing is in the middle of a file write then:
// the display is only spoken to while the program waits or draws. Other drivers report the
// loss as a quit event, which the window handles itself.
void watchForDisplayGone(const char* videoDriver, const std::string& programName);

// Makes an error the display reports about one request (a window that is already gone, say)
// end nothing: the display library's own handler would end the program with exit code 1 over
// a request that no longer matters. Called before the media library opens the display: the
// library keeps the handler it finds then, hands errors on to it and puts it back when it
// closes the display, so that the window's last requests find it too.
void keepFailedRequestsHarmless();

}  // namespace zarb::window
