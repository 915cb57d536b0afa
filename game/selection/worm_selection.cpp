#include "game/selection/worm_selection.h"

#include "game/shell/game.h"

namespace zarb {

void runWormSelection(Game& game) { (void)game; }

}  // namespace zarb
