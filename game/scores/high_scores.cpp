#include "game/scores/high_scores.h"

#include "game/shell/game.h"

namespace zarb {

void recordResult(Game& game, const std::string& name, int16_t score, int16_t level) {
    (void)name; (void)score; (void)level;
    game.menuRow = 31;
    game.menuColumn = 30;
}

void showHighScores(Game& game) { (void)game; }

}  // namespace zarb
