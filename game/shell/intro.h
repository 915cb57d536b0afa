// The intro played once before the first main menu: the studio's banner over a growing bar
// with a rising tone, "Uvadi hru...", then the game's title rising to its place at the top.
#pragma once

namespace zarb {

struct Game;

// Runs straight through and reads no keys, so keys pressed meanwhile wait for the menu. Leaves
// the foreground red and the screen just cleared.
void playIntro(Game& game);

}  // namespace zarb
