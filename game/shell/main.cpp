/*
 * Builds a Game on the terminal's Console and runs startUp on it.
 */
#include "console/terminal/run_on_terminal.h"
#include "game/game.h"
#include "game/shell/start_up.h"

int main() {
    return zarb::runOnTerminal([](zarb::Console& console) {
        zarb::Game game(console);
        zarb::startUp(game);
    });
}
