#include "game/shell/information.h"

#include "game/shell/game.h"

namespace zarb {

void showInformation(Game& game) { (void)game; }

}  // namespace zarb
