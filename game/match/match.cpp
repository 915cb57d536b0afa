#include "game/match/match.h"

#include "game/shell/game.h"

namespace zarb {

void runTwoPlayerMatch(Game& game) { (void)game; }

}  // namespace zarb
