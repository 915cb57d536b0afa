#pragma once

namespace zarb {

struct Game;

void runWormSelection(Game& game);

}  // namespace zarb
