// Screen regions as small text pictures, so a test can show what the player should see:
// full blocks by colour (R red, G green, B brown, # any other), the face as '@', the box
// pieces as + - |, the marker arrows as > <, and printable text as itself.
#pragma once

#include <string>
#include <vector>

#include "console/console.h"

namespace zarb::testing {

inline char pictureChar(uint8_t glyph, TextAttribute attribute) {
    switch (glyph) {
        case kGlyphBlock:
            if (attribute == 0x04) return 'R';
            if (attribute == 0x02) return 'G';
            if (attribute == 0x06) return 'B';
            return '#';
        case kGlyphFace: return '@';
        case 218: case 191: case 192: case 217: return '+';
        case 196: return '-';
        case 179: return '|';
        case kGlyphArrowRight: return '>';
        case kGlyphArrowLeft: return '<';
        default: return (glyph >= 32 && glyph < 127) ? static_cast<char>(glyph) : '?';
    }
}

// Columns from..to of rows top..bottom, one string a row.
inline std::vector<std::string> picture(const ScreenGrid& grid, int fromColumn, int toColumn, int top,
                                        int bottom) {
    std::vector<std::string> rows;
    for (int r = top; r <= bottom; ++r) {
        std::string text;
        for (int c = fromColumn; c <= toColumn; ++c) {
            text.push_back(pictureChar(grid.at(c, r).glyph, grid.at(c, r).attribute));
        }
        rows.push_back(text);
    }
    return rows;
}

inline std::vector<std::string> picture(const Console& console, int fromColumn, int toColumn, int top,
                                        int bottom) {
    return picture(console.grid(), fromColumn, toColumn, top, bottom);
}

// The glyphs of columns from..to of one row, as bytes.
inline std::string rowText(const ScreenGrid& grid, int row, int fromColumn = 1, int toColumn = kColumns) {
    std::string text;
    for (int c = fromColumn; c <= toColumn; ++c) text.push_back(static_cast<char>(grid.at(c, row).glyph));
    return text;
}

}  // namespace zarb::testing
