// zarb: the game, on the terminal or in a window of its own, as the command line says.
#include "programs/apple_icon.h"
#include "programs/command_line.h"
#include "frontends/terminal/run_on_terminal.h"
#include "frontends/window/run_in_window.h"
#include "game/game.h"
#include "game/shell/start_up.h"

namespace {

void playGame(zarb::Console& console) {
    zarb::Game game(console);
    zarb::startUp(game);
}

}  // namespace

int main(int argc, char** argv) {
    return zarb::runFromCommandLine(
        argc, argv,
        {"zarb", [](const zarb::CommandLine& options, const zarb::RunLayer& layer) {
             return zarb::runOnTerminal(playGame, layer, options.volume);
         },
         [](const zarb::CommandLine& options, const zarb::RunLayer& layer) {
             return zarb::runInWindow(playGame, {"ZARB", "zarb", options.scale, options.fourByThree,
                                                 zarb::appleIcon(), options.volume},
                                     layer);
         },
         playGame, zarb::recording::Program::kZarb});
}
