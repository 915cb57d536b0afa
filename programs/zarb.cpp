// zarb: the game, on the terminal or in a window of its own, as the command line says.
#include "game/game.h"
#include "game/shell/start_up.h"
#include "programs/native_start.h"
#include "programs/second_player_start.h"

namespace {

void playGame(zarb::Console& console) {
    zarb::Game game(console);
    zarb::startUp(game);
}

}  // namespace

int main(int argc, char** argv) {
    return zarb::runNativeProgram(argc, argv, {"zarb", "ZARB", zarb::recording::Program::kZarb}, playGame,
                                  zarb::secondPlayerStart());
}
