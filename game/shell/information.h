// The information screen ("INFORMACE"): the game's keys, its aim, a note on the two-player
// match and the credits, shown until any key.
#pragma once

namespace zarb {

struct Game;

// Draws from the cursor's (1, 1) on the screen the menu has just cleared, then reads exactly one
// key value: an arrow's scan code stays queued for whatever reads keys next.
void showInformation(Game& game);

}  // namespace zarb
