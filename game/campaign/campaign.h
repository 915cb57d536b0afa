// The single-player campaign: ten levels in a fixed order with one stock of lives, played in
// attempts, its result handed to the high scores at the end.
#pragma once

#include "game/campaign/campaign_state.h"

namespace zarb {

struct Game;

// The main menu's "START 1 ZARB": plays a campaign and records its result.
void runCampaign(Game& game);

// Plays a campaign from level 1 with three lives until it is over; returns its final state,
// whose score and level are the result to record.
CampaignState playCampaign(Game& game);

// Clears the screen, draws the level, the panel, the head and the apples, and waits for the
// start key (its value is dropped; an arrow leaves its scan code for the first step).
AttemptState setUpAttempt(Game& game, CampaignState& campaign);

}  // namespace zarb
