// The web page's session with a friend: when the page asks for one (it hosts a new session,
// joins one by its code, or watches one), this layer connects to the server that served the
// page, waits for the session to begin, and runs `inside` (the page's recording) and the
// program above the lockstep, so the page plays exactly as the native programs do. What the
// page's line of messages says about the session (waiting for the friend, connected, the
// friend's connection dropped, a desync, the session lost) comes from here. Without a session
// asked for, it runs `inside` alone. Built with the WebAssembly toolchain only.
#pragma once

#include <cstdint>
#include <vector>

#include "console/run_layer.h"

namespace zarb::net {

RunLayer pageFriendLayer(RunLayer inside, const std::vector<uint8_t>& deliveredTable);

}  // namespace zarb::net
