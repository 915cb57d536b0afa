// The spine of zarb: start-up, the settings file, and the main menu until KONEC.
#pragma once

namespace zarb {

struct Game;

// Switches to 80 x 50, reads the delay unit, plays the intro and runs the menu; ends the
// program inside runMainMenu.
[[noreturn]] void startUp(Game& game);
[[noreturn]] void runMainMenu(Game& game);

}  // namespace zarb
