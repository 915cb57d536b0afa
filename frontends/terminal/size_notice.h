// The terminal's size, and the notice the game shows in place of its screen while the terminal
// is smaller than the 80 x 50 the game needs: what it needs and what it has, on a cleared
// screen, until a resize makes room.
#pragma once

#include <string>

#include "console/devices.h"
#include "frontends/terminal/cell_painter.h"

namespace zarb::terminal {

struct TerminalSize {
    int rows = 0;
    int columns = 0;
    bool operator==(const TerminalSize&) const = default;
};

// The size of the terminal on standard output as it says it; where it says none, LINES and
// COLUMNS, else the type's own (`typeRows` x `typeColumns`, 0 when unknown).
TerminalSize readTerminalSize(int typeRows, int typeColumns);

// Whether the game's screen in `mode` does not fit (asked at every update).
inline bool tooSmall(TextMode mode, TerminalSize size) {
    return mode == TextMode::Text80x50 && (size.rows < kRows || size.columns < kColumns);
}

// The notice, centred, each line cut short of the last column, into the painter's bytes.
void paintSizeNotice(TerminalSize size, CellPainter& painter);

}  // namespace zarb::terminal
