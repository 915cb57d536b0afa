#pragma once

namespace zarb {

struct Game;

void playIntro(Game& game);

}  // namespace zarb
