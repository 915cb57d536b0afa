// The worm selection screen ("VOLBA ZARBU"): player one picks the player count, a name and the
// colour of the worm; the name and colour are what the games and the high scores then use.
#pragma once

namespace zarb {

struct Game;

// Runs the screen's three phases (count, name, colour), each ended by Enter. Sets
// game.playerName1 and game.wormColour1 only when "1 HRAC" is chosen; never clears the screen
// and never changes the background.
void runWormSelection(Game& game);

}  // namespace zarb
