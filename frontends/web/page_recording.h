// Recorded sessions in the web page: every session is recorded in memory and handed to the
// page when the program ends ("Save the recording", "Copy a link"), and so far each time the
// main menu comes back after a campaign or a match; a recording the page was
// given (a link, a dropped file, "Play a recording") is played back instead, with the page's
// keys as the viewer's (Space, + and -, Esc). Built with the WebAssembly toolchain only.
#pragma once

#include <cstdint>
#include <vector>

#include "session/recording.h"
#include "console/run_layer.h"

namespace zarb::web {

RunLayer pageSessionLayer(recording::Program program, const std::vector<uint8_t>& deliveredTable);

}  // namespace zarb::web
