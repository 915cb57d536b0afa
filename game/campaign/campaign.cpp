#include "game/campaign/campaign.h"

#include "game/shell/game.h"

namespace zarb {

void runCampaign(Game& game) { (void)game; }

}  // namespace zarb
