// The worm's steps within one attempt: each step refreshes the panel, eats, grants extra
// lives, tests for a crash, moves, sounds its tone through the pause and takes at most one key.
#pragma once

#include "game/campaign/campaign_state.h"

namespace zarb {

struct Game;

// Runs the steps of one attempt, right after its start key, until one of them ends it.
void runAttempt(Game& game, CampaignState& campaign, AttemptState& attempt);

// One step. Returns true when the attempt is over: a crash (after a key was read), every
// apple eaten and a key read, or Esc read.
bool playStep(Game& game, CampaignState& campaign, AttemptState& attempt);

}  // namespace zarb
