// Reads the PC text screen back from its pixels: each 8 x 8 cell as the glyph and the two
// colours that draw it, by the game's own glyph table and palette. Pure code (no window
// system), for pictures taken of a window and for pictures drawn in memory alike.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zarb::pixeltest {

// A cell as the window shows it. `known` is false when the pixels match no glyph in any pair
// of the 16 colours (a cell half drawn, or the cursor's underline on a blank). A cell of one
// colour is `solid`: a block (219) in it, or a blank on it; it reads as glyph 219. The
// cursor's underline is seen through.
struct CellSeen {
    uint8_t glyph = 0;
    int foreground = 0;
    int background = 0;
    bool known = false;
    bool solid = false;
    bool underCursor = false;  // the text cursor's underline was seen on it
};

// One picture of the window.
class Shot {
public:
    Shot() = default;
    Shot(int width, int height, std::vector<uint32_t> pixels);
    int width() const { return width_; }
    int height() const { return height_; }
    // 0x00RRGGBB at (x, y) of the window.
    uint32_t pixel(int x, int y) const { return pixels_[static_cast<std::size_t>(y) * width_ + x]; }
    int scale() const { return width_ / 640; }
    // Column 1..80, row 1..50, read at the picture's whole scale.
    CellSeen cell(int column, int row) const;
    // The row's glyphs as code page 437 bytes; unknown cells read as '?', solid ones as blanks.
    std::string rowText(int row) const;
    // The part of the picture at (x, y), width x height pixels.
    Shot crop(int x, int y, int width, int height) const;
    // All rows, for a failure's message: ASCII as it is, solid cells '#' (blank on black),
    // other glyphs '%'.
    std::string text() const;

private:
    int width_ = 0, height_ = 0;
    std::vector<uint32_t> pixels_;
};

}  // namespace zarb::pixeltest
