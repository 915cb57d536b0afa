// A player who does not sit at this keyboard (the computer, or a guest on another machine):
// the session layer asks it for its keys and merges them with the keyboard's. It lives here,
// beside the devices, so that the layer can hold one without knowing the game.
#pragma once

#include <cstdint>
#include <optional>

#include "console/devices.h"
#include "console/screen_grid.h"

namespace zarb {

class SecondPlayer {
public:
    virtual ~SecondPlayer() = default;

    // Asked at every key check of the program (a look whether a key is waiting, or a wait for
    // one), with the screen as the program shows it just before that check. `step` counts the checks of the session from 0; asked again with the
    // same step, a player presses nothing more. The result is the key this player presses
    // now, or nothing.
    //
    // The program takes one key a check, in the order the keys were pressed; of two pressed
    // at the same check the keyboard's own player's comes first. So a key of this player may
    // be taken a check late, and the player learns that it was taken from the screens that
    // follow.
    virtual std::optional<KeyEvent> keyAt(const ScreenGrid& shown, uint64_t step) = 0;
};

}  // namespace zarb
