#include "game/shell/intro.h"

#include "game/shell/game.h"

namespace zarb {

void playIntro(Game& game) { (void)game; }

}  // namespace zarb
