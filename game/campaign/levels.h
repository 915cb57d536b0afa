// The ten levels of the campaign: how many apples each puts on the field and where its inner
// walls stand. The border is the same on every level (drawBorder in playfield.h).
#pragma once

#include <cstdint>

namespace zarb {

class Console;

constexpr int16_t kLastLevel = 10;

// The apples of level 1..10 (0 for any other level).
int16_t appleCountOf(int16_t level);

// Brown blocks on every cell of the level's wall segments, written at the text cursor in the
// current background, which the set-up keeps black.
void drawLevelWalls(Console& console, int16_t level);

}  // namespace zarb
