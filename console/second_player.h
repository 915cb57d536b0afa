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

    // Asked at every key check of the program, with the screen as the program shows it just
    // before that check. `step` counts the checks of the session from 0; asked again at the
    // same step, a player presses nothing more. The result is the key this player presses
    // now, or nothing.
    //
    // The program takes one key a check, and the keyboard's own player comes first: a key
    // given while the keyboard also has one waits, and is taken at the first later check at
    // which the keyboard has none, before any key this player gives after it.
    virtual std::optional<KeyEvent> keyAt(const ScreenGrid& shown, uint64_t step) = 0;
};

}  // namespace zarb
