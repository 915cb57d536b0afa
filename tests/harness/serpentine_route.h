// A route that sweeps the playfield row by row from the start cell (2, 2): right along row 2
// to column 49, one cell down, left along row 3 to column 2, one down, right along row 4, and
// so on. Tests and benchmarks steer the worm along it with keys stamped in virtual time.
#pragma once

#include <cstdint>

#include "frontends/headless/headless.h"

namespace zarb::route {

// The step of an attempt after which the head stands on (column, row) of the route; the head
// starts at step 0 on (2, 2). Rows 3 and on take 48 steps each: one down, 47 along.
inline int stepReaching(int column, int row) {
    if (row == 2) return column - 2;
    const int entered = 47 + 48 * (row - 3) + 1;  // the step that comes down into the row
    return entered + (row % 2 == 1 ? 49 - column : column - 2);
}

// The key that turns the worm after step `step` toward the route's next cell, or 0 when the
// route goes straight on.
inline uint8_t turnAfter(int step) {
    if (step < 47) return 0;
    const int inRow = (step - 47) % 48;  // 0: at a row's end, 1: just came down
    if (inRow == 0) return kKeyDown;
    if (inRow == 1) return ((step - 47) / 48) % 2 == 0 ? kKeyLeft : kKeyRight;
    return 0;
}

// Stamps the turns of an attempt whose first step began at tick `start`, and a plain key at
// the end of step `lastStep`, which ends the attempt once every apple is eaten.
inline void scriptAttempt(headless::ScriptedKeyboard& keys, uint64_t start, uint32_t stepPause, int lastStep) {
    for (int step = 1; step < lastStep; ++step) {
        if (uint8_t turn = turnAfter(step)) keys.extended(turn, start + uint64_t{stepPause} * step);
    }
    keys.key('x', start + uint64_t{stepPause} * lastStep);
}

}  // namespace zarb::route
