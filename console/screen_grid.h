// The 80 x 50 text screen: cells of glyph and attribute bytes, colour numbers, the glyphs
// and key values with a fixed meaning. The grid is what the player sees and what the rules read.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace zarb {

constexpr int kColumns = 80;
constexpr int kRows = 50;

// Colour numbers. A TextAttribute byte holds the foreground in bits 0-3, the background
// (0..7 only) in bits 4-6 and the blink bit in bit 7: 0x2A is light green on green.
enum Colour : uint8_t {
    kBlack = 0,
    kBlue = 1,
    kGreen = 2,
    kCyan = 3,
    kRed = 4,
    kMagenta = 5,
    kBrown = 6,
    kLightGrey = 7,
    kDarkGrey = 8,
    kLightBlue = 9,
    kLightGreen = 10,
    kLightCyan = 11,
    kLightRed = 12,
    kLightMagenta = 13,
    kYellow = 14,
    kWhite = 15,
};

using TextAttribute = uint8_t;

constexpr uint8_t kBlinkBit = 0x80;
constexpr int foregroundOf(TextAttribute a) { return a & 0x0F; }
constexpr int backgroundOf(TextAttribute a) { return (a >> 4) & 0x07; }
constexpr bool blinks(TextAttribute a) { return (a & kBlinkBit) != 0; }

// Code page 437 glyphs with a role in the game.
enum Glyph : uint8_t {
    kGlyphFace = 2,       // worm head, menu cursor
    kGlyphHeart = 3,      // lives
    kGlyphArrowUp = 24,
    kGlyphArrowDown = 25,
    kGlyphArrowRight = 26,
    kGlyphArrowLeft = 27,
    kGlyphSpace = 32,
    kGlyphApple = 79,     // 'O'
    kGlyphBlock = 219,    // walls, bodies, block letters

    // Box pieces, named after their arms (a tee after its odd one): single lines for the
    // setup's choice box and the worm selection's cursor, double for the colour grid.
    kGlyphLineVertical = 179,
    kGlyphLineDownLeft = 191,
    kGlyphLineUpRight = 192,
    kGlyphLineHorizontal = 196,
    kGlyphLineUpLeft = 217,
    kGlyphLineDownRight = 218,
    kGlyphDoubleTeeLeft = 185,
    kGlyphDoubleVertical = 186,
    kGlyphDoubleDownLeft = 187,
    kGlyphDoubleUpLeft = 188,
    kGlyphDoubleUpRight = 200,
    kGlyphDoubleDownRight = 201,
    kGlyphDoubleTeeUp = 202,
    kGlyphDoubleTeeDown = 203,
    kGlyphDoubleTeeRight = 204,
    kGlyphDoubleHorizontal = 205,
    kGlyphDoubleCross = 206,
};

// Key values as the programs read them, one value at a time. An extended key gives 0 and
// then its scan code; the arrows' scan codes are also the capitals H, P, K and M.
enum Key : uint8_t {
    kKeyExtended = 0,
    kKeyBackspace = 8,
    kKeyEnter = 13,
    kKeyEsc = 27,
    kKeyUp = 72,
    kKeyLeft = 75,
    kKeyRight = 77,
    kKeyDown = 80,
    kKeyA = 97,
    kKeyD = 100,
    kKeyS = 115,
    kKeyW = 119,
};

// PC scan codes of the extended keys, the second value each gives, the same on every
// frontend.
enum ScanCode : uint8_t {
    kScanF1 = 59,  // F1..F10 are 59..68
    kScanHome = 71,
    kScanUp = 72,
    kScanPageUp = 73,
    kScanLeft = 75,
    kScanRight = 77,
    kScanEnd = 79,
    kScanDown = 80,
    kScanPageDown = 81,
    kScanInsert = 82,
    kScanDelete = 83,
    kScanF11 = 133,
    kScanF12 = 134,
};

struct Cell {
    uint8_t glyph = kGlyphSpace;
    TextAttribute attribute = 7;
    bool operator==(const Cell&) const = default;
};

// Row by row, two bytes a cell, glyph first: cell (c, r) is cells[(r-1)*80 + (c-1)], its glyph
// at byte (r-1)*160 + (c-1)*2 of the 8000.
class ScreenGrid {
public:
    static constexpr bool inside(int column, int row) {
        return column >= 1 && column <= kColumns && row >= 1 && row <= kRows;
    }
    static constexpr std::size_t indexOf(int column, int row) {
        return static_cast<std::size_t>((row - 1) * kColumns + (column - 1));
    }

    Cell& at(int column, int row) { return cells_[indexOf(column, row)]; }
    const Cell& at(int column, int row) const { return cells_[indexOf(column, row)]; }

    void fill(Cell c) { cells_.fill(c); }
    // Moves rows 2..50 up one row and fills row 50 with `blank`.
    void scrollUp(Cell blank);

    const std::array<Cell, kColumns * kRows>& cells() const { return cells_; }
    bool operator==(const ScreenGrid&) const = default;

private:
    std::array<Cell, kColumns * kRows> cells_{};
};

static_assert(sizeof(Cell) == 2 && sizeof(ScreenGrid) == 8000, "the grid is 8000 bytes");

}  // namespace zarb
