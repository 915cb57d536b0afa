// Ranking a finished campaign into zarbdata.dat, and the screen of the fifteen best.
#pragma once

#include <cstdint>
#include <string>

namespace zarb {

struct Game;

void recordResult(Game& game, const std::string& name, int16_t score, int16_t level);
void showHighScores(Game& game);

}  // namespace zarb
