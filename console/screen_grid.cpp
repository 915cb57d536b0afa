/*
 * Scrolls the row-by-row cell array up one row, copying front to back.
 */
#include "console/screen_grid.h"

#include <algorithm>

namespace zarb {

void ScreenGrid::scrollUp(Cell blank) {
    std::copy(cells_.begin() + kColumns, cells_.end(), cells_.begin());
    std::fill(cells_.end() - kColumns, cells_.end(), blank);
}

}  // namespace zarb
