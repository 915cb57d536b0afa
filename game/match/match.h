#pragma once

namespace zarb {

struct Game;

void runTwoPlayerMatch(Game& game);

}  // namespace zarb
