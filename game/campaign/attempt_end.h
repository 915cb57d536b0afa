// The end of an attempt: the box that tells how it went, the charge of its time to the score,
// and whether the campaign goes on at the next level, at the same level, or is over.
#pragma once

#include "game/campaign/campaign_state.h"

namespace zarb {

struct Game;

// Shows the end box and takes its keys. Returns true when the campaign goes on; `level` is
// then the level of the next attempt.
bool finishAttempt(Game& game, CampaignState& campaign, AttemptState& attempt);

}  // namespace zarb
