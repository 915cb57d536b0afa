#pragma once

namespace zarb {

struct Game;

void runCampaign(Game& game);

}  // namespace zarb
