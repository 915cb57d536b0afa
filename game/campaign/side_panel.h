// The side panel right of the playfield (columns 51 to 79): the name and the values, a face
// whose pupils look where the worm goes, and the level with the lives. Nothing reads it back:
// what it shows of the level and the score is told as an event (kPanelShown).
#pragma once

#include <cstdint>

#include "game/campaign/campaign_state.h"

namespace zarb {

class Console;
struct Game;

// The value box has room for this much of the name, columns 61..78, before its frame.
constexpr int kPanelNameWidth = 18;

// The whole panel, drawn by the set-up of an attempt on a cleared screen with a black
// background; puts the pupils at (58, 22).
void drawSidePanel(Game& game, const CampaignState& campaign, AttemptState& attempt);

// The lives, the name and the four values, at the start of every step. The score shown has the
// attempt's time so far charged. Nothing is blanked first, so a shorter value leaves the tail
// of the longer one standing.
void refreshSidePanel(Game& game, const CampaignState& campaign, const AttemptState& attempt);

// The lives at the text cursor in red: one to three hearts, or the number, "x" and a heart.
void drawLives(Console& console, int16_t lives);

// Blanks the pupils and paints them again where they look toward `heading`.
void lookToward(Console& console, AttemptState& attempt, Heading heading);

}  // namespace zarb
