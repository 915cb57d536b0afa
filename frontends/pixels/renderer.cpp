/*
 * Turns a frame into pixels cell by cell and skips the cells that already look right. render()
 * walks the whole grid and renderCells() a given list; both go through update(), which compares a
 * cell's Look with the one in drawn_, calls drawCell() when they differ and records the new one.
 * They share changed_, so the list one call returns is overwritten by the next. blinkingCells()
 * makes the list for renderCells(), which holds as long as the grid and the cursor's place stay
 * the same. placePicture() uses none of this state.
 */
#include "frontends/pixels/renderer.h"

#include <algorithm>

#include "frontends/pixels/glyphs.h"

namespace zarb::pixels {
namespace {

constexpr uint8_t kMarkCursor = 1;
constexpr uint8_t kMarkHidden = 2;

// The PC's cursor is an underline: the last two pixel rows of its cell.
constexpr int kCursorFirstRow = kCellPixels - 2;

struct Palette {
    std::array<uint32_t, 16> words;
};

Palette paletteOf(PixelFormat format) {
    Palette p{};
    constexpr uint16_t probe = 1;
    // The first byte of a stored 1 is 1 only on a little-endian machine. The RGBA format needs
    // this: a red of 0xAA alone becomes 0xFF0000AA there, which lies in memory as AA 00 00 FF.
    const bool little = *reinterpret_cast<const uint8_t*>(&probe) == 1;
    for (int i = 0; i < 16; ++i) p.words[i] = packPixel(kVgaColours[i], format, little);
    return p;
}

// Both tables are built once, at the first call, so drawing a cell costs only a lookup.
const Palette& paletteFor(PixelFormat format) {
    static const Palette xrgb = paletteOf(PixelFormat::kXrgb8888);
    static const Palette rgba = paletteOf(PixelFormat::kRgba8888);
    return format == PixelFormat::kXrgb8888 ? xrgb : rgba;
}

bool cursorOn(const Frame& f, int column, int row) {
    return f.phase.cursorVisible && f.cursorColumn == column && f.cursorRow == row;
}

}  // namespace

void drawCell(uint32_t* pixels, PixelFormat format, int column, int row, Cell cell, bool cursorHere,
              BlinkPhase phase) {
    const Palette& palette = paletteFor(format);
    const uint32_t fore = palette.words[foregroundOf(cell.attribute)];
    const uint32_t back = palette.words[backgroundOf(cell.attribute)];
    const bool hidden = blinks(cell.attribute) && !phase.textVisible;
    const GlyphBitmap& glyph = kGlyphs[cell.glyph];
    // Columns and rows count from 1: column 2, row 2 starts at pixel 8 * 640 + 8 = 5128.
    uint32_t* line = pixels + static_cast<std::size_t>((row - 1) * kCellPixels) * kScreenWidth +
                     (column - 1) * kCellPixels;
    for (int y = 0; y < kCellPixels; ++y, line += kScreenWidth) {
        uint8_t bits = hidden ? 0 : glyph[y];
        // Comes after the blink test, so the underline still shows in the foreground colour while
        // the text is hidden.
        if (cursorHere && y >= kCursorFirstRow) bits = 0xFF;
        for (int x = 0; x < kCellPixels; ++x) line[x] = (bits & (0x80 >> x)) ? fore : back;
    }
}

Renderer::Renderer(PixelFormat format)
    : format_(format), pixels_(static_cast<std::size_t>(kScreenWidth) * kScreenHeight, 0) {}

// The phase leaves a mark only on a cell with the blink bit, so a change of phase does not redraw
// steady text.
Renderer::Look Renderer::lookOf(Cell cell, bool cursorHere, BlinkPhase phase) {
    uint8_t marks = 0;
    if (cursorHere) marks |= kMarkCursor;
    if (blinks(cell.attribute) && !phase.textVisible) marks |= kMarkHidden;
    return {cell, marks};
}

bool Renderer::update(const Frame& frame, int column, int row) {
    const std::size_t i = ScreenGrid::indexOf(column, row);
    const Cell cell = frame.grid->cells()[i];
    const bool cursorHere = cursorOn(frame, column, row);
    const Look look = lookOf(cell, cursorHere, frame.phase);
    // Until the first full render drawn_ holds default values that were never drawn, so a match
    // means nothing without valid_.
    if (valid_ && look == drawn_[i]) return false;
    drawCell(pixels_.data(), format_, column, row, cell, cursorHere, frame.phase);
    drawn_[i] = look;
    return true;
}

namespace {

// Adds the changed span of one row, from its first to its last changed cell.
void addRow(std::vector<PixelRect>& changed, int row, int first, int last) {
    // Columns count from 1, so 0 means that nothing in the row changed. Columns 3 to 5 of row 2
    // give x 16, y 8, width 24, height 8; unchanged cells in between are included.
    if (first != 0)
        changed.push_back({(first - 1) * kCellPixels, (row - 1) * kCellPixels, (last - first + 1) * kCellPixels,
                           kCellPixels});
}

}  // namespace

const std::vector<PixelRect>& Renderer::render(const Frame& frame) {
    changed_.clear();
    for (int row = 1; row <= kRows; ++row) {
        int first = 0, last = 0;
        for (int column = 1; column <= kColumns; ++column) {
            if (!update(frame, column, row)) continue;
            if (first == 0) first = column;
            last = column;
        }
        addRow(changed_, row, first, last);
    }
    // Set only after the last cell: update() reads it, and set earlier it could let cells be
    // skipped that were never drawn.
    valid_ = true;
    return changed_;
}

const std::vector<PixelRect>& Renderer::renderCells(const Frame& frame, const std::vector<uint16_t>& cells) {
    if (!valid_) return render(frame);
    changed_.clear();
    int row = 0, first = 0, last = 0;
    for (uint16_t i : cells) {
        // Index 85 is row 2, column 6. The indices must ascend, as a row is closed as soon as
        // another one begins; a row met twice would give two rectangles.
        const int cellRow = i / kColumns + 1, column = i % kColumns + 1;
        if (cellRow != row) {
            addRow(changed_, row, first, last);
            row = cellRow;
            first = last = 0;
        }
        if (!update(frame, column, cellRow)) continue;
        if (first == 0) first = column;
        last = column;
    }
    // The loop closes a row only when the next begins, so the last one is added here.
    addRow(changed_, row, first, last);
    return changed_;
}

namespace {

// Only what shows a difference counts: a blank glyph or one in its background colour looks
// the same in both phases.
bool visible(Cell c) { return foregroundOf(c.attribute) != backgroundOf(c.attribute); }

bool glyphBlinks(Cell c) { return blinks(c.attribute) && visible(c) && kGlyphs[c.glyph] != GlyphBitmap{}; }

// The cursor's underline shows only where the glyph's own bottom rows leave a gap (a block
// under the cursor hides it), or where the glyph itself blinks away under it.
bool cursorBlinksOn(Cell c) {
    const GlyphBitmap& glyph = kGlyphs[c.glyph];
    return visible(c) && (blinks(c.attribute) || std::any_of(glyph.begin() + kCursorFirstRow, glyph.end(),
                                                             [](uint8_t bits) { return bits != 0xFF; }));
}

}  // namespace

bool Renderer::anythingBlinks(const Frame& frame) const {
    // The cursor may lie outside the grid, so its place is checked before the cell is read.
    if (ScreenGrid::inside(frame.cursorColumn, frame.cursorRow) &&
        cursorBlinksOn(frame.grid->at(frame.cursorColumn, frame.cursorRow)))
        return true;
    return std::any_of(frame.grid->cells().begin(), frame.grid->cells().end(), glyphBlinks);
}

// The list can hold cells while the answer is false: a blank cell with the blink bit is listed,
// though neither phase changes its pixels.
bool Renderer::blinkingCells(const Frame& frame, std::vector<uint16_t>& cells) const {
    cells.clear();
    const auto& grid = frame.grid->cells();
    const bool cursorInside = ScreenGrid::inside(frame.cursorColumn, frame.cursorRow);
    // With the cursor outside, grid.size() is an index the loop never reaches.
    const std::size_t cursor = cursorInside ? ScreenGrid::indexOf(frame.cursorColumn, frame.cursorRow) : grid.size();
    bool shows = cursorInside && cursorBlinksOn(grid[cursor]);
    for (std::size_t i = 0; i < grid.size(); ++i) {
        if (i != cursor && !blinks(grid[i].attribute)) continue;
        cells.push_back(static_cast<uint16_t>(i));
        shows = shows || glyphBlinks(grid[i]);
    }
    return shows;
}

Placement placePicture(int windowWidth, int windowHeight, bool fourByThree) {
    // A window of no size counts as one pixel, so the sizes below stay positive.
    windowWidth = std::max(windowWidth, 1);
    windowHeight = std::max(windowHeight, 1);
    int scale = 1;
    // Tries the next scale up, so scale stays 1 even when that does not fit; the test below finds
    // that case. A 1920 x 1080 window with fourByThree stops at 2, since 3 would need 1440 rows:
    // 1280 x 960 at x 320, y 60.
    while (pictureWidth(scale + 1) <= windowWidth && pictureHeight(scale + 1, fourByThree) <= windowHeight)
        ++scale;
    Placement p;
    if (pictureWidth(scale) <= windowWidth && pictureHeight(scale, fourByThree) <= windowHeight) {
        p.scale = scale;
        p.width = pictureWidth(scale);
        p.height = pictureHeight(scale, fourByThree);
    } else {
        // Smaller than scale 1: the largest picture of the right shape that fits.
        const int shapeWidth = kScreenWidth;
        const int shapeHeight = pictureHeight(1, fourByThree);
        p.scale = 0;
        // Compares the two shapes by cross-multiplying, without rounding. For a 320 x 400 window
        // and square pixels, 128000 <= 256000, so the width decides: 320 x 200, placed at y 100.
        if (static_cast<long>(windowWidth) * shapeHeight <= static_cast<long>(windowHeight) * shapeWidth) {
            p.width = windowWidth;
            p.height = std::max(1, static_cast<int>(static_cast<long>(windowWidth) * shapeHeight / shapeWidth));
        } else {
            p.height = windowHeight;
            p.width = std::max(1, static_cast<int>(static_cast<long>(windowHeight) * shapeWidth / shapeHeight));
        }
    }
    p.x = (windowWidth - p.width) / 2;
    p.y = (windowHeight - p.height) / 2;
    return p;
}

}  // namespace zarb::pixels
