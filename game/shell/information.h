#pragma once

namespace zarb {

struct Game;

void showInformation(Game& game);

}  // namespace zarb
