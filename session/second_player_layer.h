// The layer that seats a player who is not at this keyboard (the computer): at every key check
// of the program it asks that player, with the screen just shown, and merges its keys with the
// keyboard's in one buffer, the keyboard's first of those pressed at the same check, one key
// taken a check. A recording made above the layer keeps the merged answers, so its playback
// needs no second player.
#pragma once

#include "console/run_layer.h"
#include "console/second_player.h"

namespace zarb {

// `player` must outlive the run. While the game says a match is on, the keyboard's w, a, s and
// d are dropped: they would steer the second player's worm.
RunLayer secondPlayerLayer(SecondPlayer& player);

}  // namespace zarb
