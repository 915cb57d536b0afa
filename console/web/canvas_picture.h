// The canvas's picture: the 640 x 400 RGBA pixels the page puts on its canvas, redrawn from
// the grid cell by cell where something changed.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "console/screen_grid.h"

namespace zarb::web {

struct PixelRect {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const PixelRect&) const = default;
};

class CanvasPicture {
public:
    static constexpr int kWidth = 640;
    static constexpr int kHeight = 400;

    CanvasPicture();
    // Draws the grid with the cursor at (column, row) in the given blink phase; returns the
    // rectangle that changed, or nothing when no pixel did.
    std::optional<PixelRect> render(const ScreenGrid& grid, int cursorColumn, int cursorRow, bool blinkOn);
    const uint8_t* rgba() const { return rgba_.data(); }

private:
    std::vector<uint8_t> rgba_;  // row by row, 4 bytes a pixel: red, green, blue, opaque
    ScreenGrid last_;
    int lastCursorColumn_ = 0, lastCursorRow_ = 0;
    bool lastBlinkOn_ = true;
    bool first_ = true;
};

}  // namespace zarb::web
