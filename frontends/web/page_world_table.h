// The page's world table, on the program's side: the page is told when a campaign has been
// entered in the game's table (it then offers to send the session to the server's board),
// and gives the seed of today's challenge when the run plays one. Built with the WebAssembly
// toolchain only.
#pragma once

#include <cstdint>
#include <optional>

#include "console/run_layer.h"

namespace zarb::web {

// A campaign was entered in the game's table (GameEvent::Kind::kCampaignEnded).
void tellCampaignEnded();

// The seed of today's challenge when this run plays it; nothing for any other run.
std::optional<uint32_t> dailySeed();

// `inner` (the page's recording or playback) over the frontend's devices, with the program's
// seedings answered from today's seed when the run plays the challenge: under the recorder,
// which records the seeds it gave, as the server's check expects them.
RunLayer withDailyChallenge(RunLayer inner);

}  // namespace zarb::web
