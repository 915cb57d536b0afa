/*
 * Redraws the changed cells of a text grid into an RGBA pixel buffer, 8 x 8 pixels a cell, and
 * returns the rectangle that holds them. Each call compares grid, cursor and blink phase with
 * those kept from the call before, then keeps the new ones. Skipped cells rely on their old
 * pixels, so the buffer must survive between calls.
 */
#include "console/web/canvas_picture.h"

#include <algorithm>

namespace zarb::web {
namespace {
// Stand-in until the shared glyph renderer is in: each cell in its background, a glyph as a
// block of its foreground.
constexpr uint8_t kVga[16][3] = {{0, 0, 0},       {0, 0, 170},     {0, 170, 0},     {0, 170, 170},
                                 {170, 0, 0},     {170, 0, 170},   {170, 85, 0},    {170, 170, 170},
                                 {85, 85, 85},    {85, 85, 255},   {85, 255, 85},   {85, 255, 255},
                                 {255, 85, 85},   {255, 85, 255},  {255, 255, 85},  {255, 255, 255}};
}  // namespace

CanvasPicture::CanvasPicture() : rgba_(kWidth * kHeight * 4, 0) {}

std::optional<PixelRect> CanvasPicture::render(const ScreenGrid& grid, int cursorColumn, int cursorRow, bool blinkOn) {
    int x0 = kWidth, y0 = kHeight, x1 = 0, y1 = 0;
    for (int r = 1; r <= kRows; ++r) {
        for (int c = 1; c <= kColumns; ++c) {
            Cell cell = grid.at(c, r);
            bool cursorHere = c == cursorColumn && r == cursorRow;
            bool wasCursor = c == lastCursorColumn_ && r == lastCursorRow_;
            // The cursor's cell and the one it left are redrawn even when their contents are
            // equal, because the cursor bar lies over their pixels. An unchanged blinking cell is
            // redrawn only when the phase turns.
            if (!first_ && cell == last_.at(c, r) && !cursorHere && !wasCursor &&
                !(blinks(cell.attribute) && blinkOn != lastBlinkOn_))
                continue;
            int px = (c - 1) * 8, py = (r - 1) * 8;
            bool glyphShown = cell.glyph != 32 && cell.glyph != 0 && (!blinks(cell.attribute) || blinkOn);
            for (int y = 0; y < 8; ++y) {
                for (int x = 0; x < 8; ++x) {
                    int colour = backgroundOf(cell.attribute);
                    if (glyphShown && x > 0 && x < 7 && y > 0 && y < 7) colour = foregroundOf(cell.attribute);
                    if (cursorHere && blinkOn && y >= 6) colour = foregroundOf(cell.attribute);
                    // Column 2, row 2 has px 8 and py 8, so its first byte is (8 * 640 + 8) * 4 =
                    // 20512.
                    uint8_t* p = &rgba_[((py + y) * kWidth + px + x) * 4];
                    p[0] = kVga[colour][0];
                    p[1] = kVga[colour][1];
                    p[2] = kVga[colour][2];
                    p[3] = 255;
                }
            }
            // One box spans all redrawn cells: (1, 1) and (3, 2) give 24 x 16 pixels, untouched
            // cells between them included.
            x0 = std::min(x0, px), y0 = std::min(y0, py), x1 = std::max(x1, px + 8), y1 = std::max(y1, py + 8);
        }
    }
    last_ = grid;
    lastCursorColumn_ = cursorColumn, lastCursorRow_ = cursorRow, lastBlinkOn_ = blinkOn, first_ = false;
    if (x1 <= x0) return std::nullopt;
    return PixelRect{x0, y0, x1 - x0, y1 - y0};
}

}  // namespace zarb::web
